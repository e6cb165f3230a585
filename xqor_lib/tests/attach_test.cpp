// Every attachment and offset member against a table written from the
// documented tables: the XtSetValues calls (number, order, widget, the
// resources in order) seen by a recording widget class, and every
// attachment, widget and offset resource of every widget read back.
#include "xt_env.hpp"

#include <map>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>

#include <X11/CoreP.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "xqor_attach.h"

namespace {

using W = Widget;

// The name is copied into a string, so settings are compared by their text and not by the address
// of the resource name.
struct Setting {
    std::string name;
    XtArgVal value;
    bool operator==(const Setting&) const = default;
};
// One XtSetValues call. The settings keep the order of the argument list, because that order is
// part of what is checked.
struct Call {
    Widget w;
    std::vector<Setting> settings;
    bool operator==(const Call&) const = default;
};

// Filled by record_hook, which has no argument through which a fixture could be passed, hence a
// global. XtVaSetValues ends up here as well, so the list has to be cleared after any set-up and
// before the member under test runs.
std::vector<Call> recorded;

// Xt calls this during XtSetValues on a recorder widget, with the caller's argument list. Names
// and values are copied at once, as that list need not outlive the call. Returning False tells Xt
// that the hook asks for no redraw.
Boolean record_hook(Widget w, ArgList args, Cardinal* n) {
    Call c{w, {}};
    for (Cardinal i = 0; i < *n; ++i) c.settings.push_back({args[i].name, args[i].value});
    recorded.push_back(c);
    return False;
}

// Static storage starts out zeroed, so the fields not set below are null or zero. Xt keeps
// pointing to this record for as long as a widget of the class exists.
WidgetClassRec recorder_class_rec;

// Builds a direct subclass of Core whose one addition is the hook. The record is filled on the
// first call alone, since Xt completes and marks it when the first widget is created and it must
// not be rewritten after that.
WidgetClass recorder_class() {
    static bool made = false;
    if (!made) {
        CoreClassPart& c = recorder_class_rec.core_class;
        c.superclass = widgetClass;
        c.class_name = const_cast<char*>("Recorder");
        // The class adds no instance fields, so Core's own record size is enough.
        c.widget_size = sizeof(WidgetRec);
        // The XtInherit values are placeholders that Xt replaces with the superclass's procedures
        // when it initialises the class.
        c.realize = XtInheritRealize;
        c.compress_motion = True;
        c.compress_exposure = True;
        c.compress_enterleave = True;
        c.set_values_hook = record_hook;
        c.set_values_almost = XtInheritSetValuesAlmost;
        c.version = XtVersion;
        made = true;
    }
    return &recorder_class_rec;
}

// One member and its expectation: args says which reference widgets it takes, calls is parsed by
// Attach::expected, and call invokes the member. The lambdas capture nothing, which is what lets
// them convert to a plain function pointer.
struct Row {
    const char* name;
    const char* args;
    const char* calls;
    void (*call)(const W* w, const W* a);
};

// The members as the tables give them: arguments after the placed widgets,
// then the calls in order, each widget's settings in order.
const Row kRows[] = {
    {"XsAttach1LTRX", "left, top, right", "w1: left → left; top → top; right → right",
     [](const W* w, const W* a) {
         (void)a;
         // The array a holds just the references named in args, in the order left, top, right,
         // bottom. Here a[0] is left, a[1] top and a[2] right.
         XsAttach1LTRX(w[0], a[0], a[1], a[2]);
     }},
    {"XsAttach1LTFX", "left, top", "w1: left → left; top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1LTFX(w[0], a[0], a[1]);
     }},
    {"XsAttach1LTFF", "left, top", "w1: left → left; top → top; right: form; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1LTFF(w[0], a[0], a[1]);
     }},
    {"XsAttach1LTXF", "left, top", "w1: left → left; top → top; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1LTXF(w[0], a[0], a[1]);
     }},
    {"XsAttach1LFFX", "left", "w1: left → left; top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1LFFX(w[0], a[0]);
     }},
    {"XsAttach1LTXX", "left, top", "w1: left → left; top → top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1LTXX(w[0], a[0], a[1]);
     }},
    {"XsAttach1OTXX", "left, top", "w1: left → opposite of left; top → top",
     [](const W* w, const W* a) {
         (void)a;
         // The letter O aligns an edge with the same edge of the reference instead of placing the
         // widget beside it, so XmATTACH_OPPOSITE_WIDGET is expected for the left side.
         XsAttach1OTXX(w[0], a[0], a[1]);
     }},
    {"XsAttach1OOXX", "left, top", "w1: left → opposite of left; top → opposite of top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1OOXX(w[0], a[0], a[1]);
     }},
    {"XsAttach1XTRX", "top, right", "w1: top → top; right → right",
     [](const W* w, const W* a) {
         (void)a;
         // No left reference is passed, so the indices shift: a[0] is top and a[1] is right.
         XsAttach1XTRX(w[0], a[0], a[1]);
     }},
    {"XsAttach1FTRF", "top, right", "w1: left: form; top → top; right → right; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FTRF(w[0], a[0], a[1]);
     }},
    {"XsAttach1XTFF", "top", "w1: top → top; right: form; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1XTFF(w[0], a[0]);
     }},
    {"XsAttach1XTOX", "top, right", "w1: top → top; right → opposite of right",
     [](const W* w, const W* a) {
         (void)a;
         // O in the third place concerns the right edge; the top is still an ordinary attachment
         // to a widget.
         XsAttach1XTOX(w[0], a[0], a[1]);
     }},
    {"XsAttach1XTXX", "top", "w1: top → top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1XTXX(w[0], a[0]);
     }},
    {"XsAttach1FTFX", "top", "w1: left: form; top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FTFX(w[0], a[0]);
     }},
    {"XsAttach1FTXX", "top", "w1: left: form; top → top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FTXX(w[0], a[0]);
     }},
    {"XsAttach1FTXF", "top", "w1: left: form; top → top; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FTXF(w[0], a[0]);
     }},
    {"XsAttach1XTFX", "top", "w1: top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1XTFX(w[0], a[0]);
     }},
    {"XsAttach1FTFF", "top", "w1: top → top; left: form; right: form; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         // This member sets top before left, unlike XsAttach1FTFX. The recorded order is compared,
         // so the row has to list it that way.
         XsAttach1FTFF(w[0], a[0]);
     }},
    {"XsAttach1FFFX", "none", "w1: left: form; top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FFFX(w[0]);
     }},
    {"XsAttach1FFXX", "none", "w1: left: form; top: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FFXX(w[0]);
     }},
    {"XsAttach1XFFX", "none", "w1: top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1XFFX(w[0]);
     }},
    {"XsAttach1FFFB", "bottom", "w1: left: form; top: form; right: form; bottom → bottom",
     [](const W* w, const W* a) {
         (void)a;
         // The bottom reference is the sole argument and is therefore a[0].
         XsAttach1FFFB(w[0], a[0]);
     }},
    {"XsAttach1FTFB", "top, bottom", "w1: left: form; top → top; right: form; bottom → bottom",
     [](const W* w, const W* a) {
         (void)a;
         // Left and right go to the form and take no argument, so a[1] is the bottom reference.
         XsAttach1FTFB(w[0], a[0], a[1]);
     }},
    {"XsAttach1FXFF", "none", "w1: left: form; right: form; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FXFF(w[0]);
     }},
    {"XsAttach1FXXF", "none", "w1: left: form; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1FXXF(w[0]);
     }},
    {"XsAttach1LXXF", "left", "w1: left → left; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1LXXF(w[0], a[0]);
     }},
    {"XsAttach1XXXF", "none", "w1: bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach1XXXF(w[0]);
     }},
    {"XsAttach2LTXX", "left, top", "w1: left → left; top → top. w2: left → w1; top → top",
     [](const W* w, const W* a) {
         (void)a;
         // With two placed widgets the left letter applies to w1, and w2 is chained to w1. The top
         // reference is shared by both.
         XsAttach2LTXX(w[0], w[1], a[0], a[1]);
     }},
    {"XsAttach2LFFX", "left", "w1: left → left; top: form. w2: left → w1; top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2LFFX(w[0], w[1], a[0]);
     }},
    {"XsAttach2LFXX", "left", "w1: left → left; top: form. w2: left → w1; top: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2LFXX(w[0], w[1], a[0]);
     }},
    {"XsAttach2XTRX", "top, right", "w2: right → right; top → top. w1: right → w2; top → top",
     [](const W* w, const W* a) {
         (void)a;
         // Working from the right, the member places w2 first and then hangs w1 on it. In each
         // call the right side is set before the top.
         XsAttach2XTRX(w[0], w[1], a[0], a[1]);
     }},
    {"XsAttach2LTRX", "left, top, right",
     "w1: left → left; top → top. w2: left → w1; top → top; right → right",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2LTRX(w[0], w[1], a[0], a[1], a[2]);
     }},
    {"XsAttach2LTFX", "left, top", "w1: left → left; top → top. w2: left → w1; top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2LTFX(w[0], w[1], a[0], a[1]);
     }},
    {"XsAttach2FTXX", "top", "w1: left: form; top → top. w2: left → w1; top → top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2FTXX(w[0], w[1], a[0]);
     }},
    {"XsAttach2FTXF", "top",
     "w1: left: form; top → top; bottom: form. w2: left → w1; top → top; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2FTXF(w[0], w[1], a[0]);
     }},
    {"XsAttach2XTFX", "top", "w2: top → top; right: form. w1: right → w2; top → top",
     [](const W* w, const W* a) {
         (void)a;
         // Also from the right, but w2 sets top before right while w1 sets right before top; the
         // text follows both orders.
         XsAttach2XTFX(w[0], w[1], a[0]);
     }},
    {"XsAttach2FTFX", "top", "w1: left: form; top → top. w2: left → w1; top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2FTFX(w[0], w[1], a[0]);
     }},
    {"XsAttach2FTFF", "top",
     "w1: left: form; top → top; bottom: form. w2: left → w1; top → top; right: form; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         // The bottom letter applies to both widgets, the right one to w2 alone.
         XsAttach2FTFF(w[0], w[1], a[0]);
     }},
    {"XsAttach2FFFX", "none", "w1: left: form; top: form. w2: left → w1; top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2FFFX(w[0], w[1]);
     }},
    {"XsAttach2FFXX", "none", "w1: left: form; top: form. w2: left → w1; top: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2FFXX(w[0], w[1]);
     }},
    {"XsAttach2FXXF", "none", "w1: left: form; bottom: form. w2: left → w1; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach2FXXF(w[0], w[1]);
     }},
    {"XsAttach2XXXF", "none", "w1: bottom: form. w2: bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         // No left or right letter is given, so the two widgets are not chained to each other.
         XsAttach2XXXF(w[0], w[1]);
     }},
    {"XsAttach3FTXX", "top", "w1: left: form; top → top. w2: left → w1; top → top. w3: left → w2; top → top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3FTXX(w[0], w[1], w[2], a[0]);
     }},
    {"XsAttach3XTFX", "top",
     "w3: top → top; right: form. w2: top → top; right → w3. w1: top → top; right → w2",
     [](const W* w, const W* a) {
         (void)a;
         // The chain runs backwards through three widgets: w3 on the form, w2 against w3, w1
         // against w2.
         XsAttach3XTFX(w[0], w[1], w[2], a[0]);
     }},
    {"XsAttach3FTXF", "top",
     "w1: left: form; top → top; bottom: form. w2: left → w1; top → top; bottom: form. w3: left → w2; top → "
     "top; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3FTXF(w[0], w[1], w[2], a[0]);
     }},
    {"XsAttach3FFXX", "none", "w1: left: form; top: form. w2: left → w1; top: form. w3: left → w2; top: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3FFXX(w[0], w[1], w[2]);
     }},
    {"XsAttach3FFFX", "none",
     "w1: left: form; top: form. w2: left → w1; top: form. w3: left → w2; top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         // The right attachment goes to w3 alone, as the last of the chain.
         XsAttach3FFFX(w[0], w[1], w[2]);
     }},
    {"XsAttach3LFFX", "left",
     "w1: left → left; top: form. w2: left → w1; top: form. w3: left → w2; top: form; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3LFFX(w[0], w[1], w[2], a[0]);
     }},
    {"XsAttach3FTFX", "top",
     "w1: left: form; top → top. w2: left → w1; top → top. w3: left → w2; top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3FTFX(w[0], w[1], w[2], a[0]);
     }},
    {"XsAttach3LTFX", "left, top",
     "w1: left → left; top → top. w2: left → w1; top → top. w3: left → w2; top → top; right: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3LTFX(w[0], w[1], w[2], a[0], a[1]);
     }},
    {"XsAttach3LTXX", "left, top",
     "w1: left → left; top → top. w2: left → w1; top → top. w3: left → w2; top → top",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3LTXX(w[0], w[1], w[2], a[0], a[1]);
     }},
    {"XsAttach3FXXF", "none",
     "w1: left: form; bottom: form. w2: left → w1; bottom: form. w3: left → w2; bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         XsAttach3FXXF(w[0], w[1], w[2]);
     }},
    {"XsAttach3XXXF", "none", "w1: bottom: form. w2: bottom: form. w3: bottom: form",
     [](const W* w, const W* a) {
         (void)a;
         // Three separate calls are expected, one for each widget, with nothing tying them
         // together.
         XsAttach3XXXF(w[0], w[1], w[2]);
     }},
};

// This order fixes the order of the references in a row's argument array. The same words are the
// keys of refs_ and the beginnings of resource names such as leftAttachment.
constexpr const char* kSides[4] = {"left", "top", "right", "bottom"};

// Gives each test three widgets to place, w1 to w3, and four to refer to, refleft to refbottom,
// all recorder children of form_. The expected calls are parsed from text and compared both with
// the recorded calls and with the resources read back.
class Attach : public xqor_test::XtSuite {
protected:
    void SetUp() override {
        XtSuite::SetUp();
        // A skip in the base class's SetUp returns from that function alone, so it has to be
        // checked here before form_ is used.
        if (IsSkipped()) return;
        for (int i = 0; i < 3; ++i) placed_[i] = make(("w" + std::to_string(i + 1)).c_str());
        for (int i = 0; i < 4; ++i) refs_[kSides[i]] = make((std::string("ref") + kSides[i]).c_str());
        // Making the widgets has recorded calls of its own.
        recorded.clear();
    }

    Widget make(const char* name) {
        // The widget is created but not managed, so the form does not lay it out, while its
        // attachment and offset resources can still be set and read.
        Widget w = XtVaCreateWidget(name, recorder_class(), form_, XmNwidth, 10, XmNheight, 10, nullptr);
        // A state no member gives, so that an untouched side shows.
        XtVaSetValues(w, XmNleftAttachment, XmATTACH_OPPOSITE_FORM, XmNtopAttachment, XmATTACH_OPPOSITE_FORM,
                      XmNrightAttachment, XmATTACH_OPPOSITE_FORM, XmNbottomAttachment, XmATTACH_OPPOSITE_FORM,
                      XmNleftOffset, 11, XmNtopOffset, 12, XmNrightOffset, 13, XmNbottomOffset, 14, nullptr);
        return w;
    }

    // Turns "w2" into placed_[1], and any other word into a reference looked up by side. An
    // unknown word makes at() throw, so a misspelt row fails instead of comparing against null.
    Widget target(const std::string& t) const {
        if (t.size() == 2 && t[0] == 'w') return placed_[t[1] - '1'];
        return refs_.at(t);
    }

    // "w2: right → right; top → top. w1: right → w2; top → top"
    std::vector<Call> expected(const std::string& text) const {
        // Each pass of the outer loop reads one call. The example above gives a call on w2 with
        // four settings, rightAttachment, rightWidget, topAttachment and topWidget, and then a
        // like one on w1.
        std::vector<Call> calls;
        std::size_t p = 0;
        while (p < text.size()) {
            while (text[p] == ' ' || text[p] == '.') ++p;
            const std::size_t colon = text.find(':', p);
            Call c{target(text.substr(p, colon - p)), {}};
            // A call ends at a period followed by the next widget's name. The period itself is
            // left for the skipping loop of the next pass. The text must not end in a period or a
            // blank, or that pass would look for a widget without a name.
            std::size_t end = text.find(". w", colon);
            if (end == std::string::npos) end = text.size();
            std::string body = text.substr(colon + 1, end - colon - 1);
            std::size_t q = 0;
            while (q < body.size()) {
                std::size_t semi = body.find(';', q);
                if (semi == std::string::npos) semi = body.size();
                std::string s = body.substr(q, semi - q);
                s.erase(0, s.find_first_not_of(' '));
                // The side is the word before the first blank or colon: "right → w2" gives right,
                // "bottom: form" gives bottom.
                const std::string side = s.substr(0, s.find_first_of(" :"));
                const std::string attachment = side + "Attachment";
                // An attachment to the form is one setting; one to a widget is two.
                if (s.find(": form") != std::string::npos) {
                    c.settings.push_back({attachment, XmATTACH_FORM});
                } else {
                    // The arrow takes several bytes in UTF-8, so the skip uses the string's size
                    // and not a count of characters. From "left → w1" this leaves "w1".
                    const std::string arrow = "→ ";
                    std::string t = s.substr(s.find(arrow) + arrow.size());
                    const bool opposite = t.rfind("opposite of ", 0) == 0;
                    // 12 is the length of "opposite of ", so "opposite of left" leaves "left" for
                    // target.
                    if (opposite) t = t.substr(12);
                    // The attachment comes before its widget, the order in which the members are
                    // expected to pass them.
                    c.settings.push_back({attachment, opposite ? XmATTACH_OPPOSITE_WIDGET : XmATTACH_WIDGET});
                    c.settings.push_back({side + "Widget", reinterpret_cast<XtArgVal>(target(t))});
                }
                q = semi + 1;
            }
            calls.push_back(c);
            p = end;
        }
        return calls;
    }

    // What every widget holds, from the calls expected on a fresh state.
    void check_state(const std::vector<Call>& calls, const char* name) {
        // All three widgets are looked at, also those a member was not given, so that a stray
        // change to one of them shows.
        for (Widget w : placed_) {
            // These must match the state set in make: the offsets 11 to 14 differ from each other,
            // so a mixed-up side shows.
            std::map<std::string, XtArgVal> want = {{"leftAttachment", XmATTACH_OPPOSITE_FORM},
                                                    {"topAttachment", XmATTACH_OPPOSITE_FORM},
                                                    {"rightAttachment", XmATTACH_OPPOSITE_FORM},
                                                    {"bottomAttachment", XmATTACH_OPPOSITE_FORM},
                                                    {"leftWidget", 0},
                                                    {"topWidget", 0},
                                                    {"rightWidget", 0},
                                                    {"bottomWidget", 0},
                                                    {"leftOffset", 11},
                                                    {"topOffset", 12},
                                                    {"rightOffset", 13},
                                                    {"bottomOffset", 14}};
            for (const auto& c : calls) {
                if (c.w != w) continue;
                // Calls are applied in order, so when a widget is set twice the later value wins,
                // as it does in the widget itself.
                for (const auto& s : c.settings) want[s.name] = s.value;
            }
            for (const auto& [resource, value] : want) {
                XtArgVal got = 0;
                if (resource.find("Attachment") != std::string::npos) {
                    // XtVaGetValues writes as many bytes as the resource holds and knows nothing
                    // of the variable's type. Attachments are single bytes, so they need an
                    // unsigned char; a wider variable would be filled in part.
                    unsigned char a = 0;
                    XtVaGetValues(w, resource.c_str(), &a, nullptr);
                    got = a;
                } else if (resource.find("Widget") != std::string::npos) {
                    Widget r = nullptr;
                    XtVaGetValues(w, resource.c_str(), &r, nullptr);
                    got = reinterpret_cast<XtArgVal>(r);
                } else {
                    // Offsets are signed ints. Widening one to XtArgVal keeps its sign, so a
                    // read-back -5 equals the -5 of the expected setting.
                    int o = 0;
                    XtVaGetValues(w, resource.c_str(), &o, nullptr);
                    got = o;
                }
                EXPECT_EQ(got, value) << name << " " << XtName(w) << " " << resource;
            }
        }
    }

    Widget placed_[3] = {};
    std::map<std::string, Widget> refs_;
};

// Puts calls into text such as "w1: leftAttachment=3 leftWidget=refleft. ", so that comparing two
// strings checks number, order, widgets and values at once and a failure can be read directly.
std::string show(const std::vector<Call>& calls) {
    std::string s;
    for (const auto& c : calls) {
        s += XtName(c.w);
        s += ":";
        for (const auto& x : c.settings) {
            s += " " + x.name + "=";
            // Widget values are printed by name, and a null one as 0, because XtName needs a real
            // widget.
            s += x.name.find("Widget") != std::string::npos
                     ? (x.value ? XtName(reinterpret_cast<Widget>(x.value)) : "0")
                     : std::to_string(x.value);
        }
        s += ". ";
    }
    return s;
}

TEST_F(Attach, EveryMemberAsTabled) {
    // Fails when a row is lost or added without changing the count, since the loop below would not
    // notice a missing row.
    EXPECT_EQ(std::size(kRows), 53u);
    for (const auto& row : kRows) {
        // The reference widgets in the order of the arguments.
        std::vector<Widget> args;
        for (const char* side : kSides) {
            // Searching for the side names gives {top, right} for "top, right" and an empty list
            // for "none". In the second case data() may be null, which does no harm because those
            // rows do not read a.
            if (std::string(row.args).find(side) != std::string::npos) args.push_back(refs_[side]);
        }
        const auto want = expected(row.calls);
        // Drops what the previous round's reset recorded.
        recorded.clear();
        row.call(placed_, args.data());
        EXPECT_EQ(show(recorded), show(want)) << row.name;
        // The calls may be right and the outcome still wrong, so the resources are read back too.
        check_state(want, row.name);
        // Back to the fresh state for the next member.
        for (Widget w : placed_) {
            // Offsets are not restored here. The attachment members are expected to leave them
            // alone, and check_state reports one that does not.
            XtVaSetValues(w, XmNleftAttachment, XmATTACH_OPPOSITE_FORM, XmNtopAttachment,
                          XmATTACH_OPPOSITE_FORM, XmNrightAttachment, XmATTACH_OPPOSITE_FORM,
                          XmNbottomAttachment, XmATTACH_OPPOSITE_FORM, XmNleftWidget, nullptr, XmNtopWidget,
                          nullptr, XmNrightWidget, nullptr, XmNbottomWidget, nullptr, nullptr);
        }
    }
}

TEST_F(Attach, Offsets) {
    // Each row gives an offset member with sample arguments. Negative values and the limits of a
    // 16-bit signed range, -32768 and 32767, check that nothing is cut or loses its sign.
    // XsOffsetsXTRX takes top first but sets right first, which its row spells out.
    const struct {
        const char* name;
        void (*call)(Widget);
        std::vector<Setting> settings;
    } rows[] = {
        {"XsOffsetsLXXX", [](Widget w) { XsOffsetsLXXX(w, -5); }, {{"leftOffset", -5}}},
        {"XsOffsetsXTXX", [](Widget w) { XsOffsetsXTXX(w, 3); }, {{"topOffset", 3}}},
        {"XsOffsetsXXRX", [](Widget w) { XsOffsetsXXRX(w, 4); }, {{"rightOffset", 4}}},
        {"XsOffsetsXXXB", [](Widget w) { XsOffsetsXXXB(w, -32768); }, {{"bottomOffset", -32768}}},
        {"XsOffsetsLTRB",
         [](Widget w) { XsOffsetsLTRB(w, 1, 2, 3, 4); },
         {{"leftOffset", 1}, {"topOffset", 2}, {"rightOffset", 3}, {"bottomOffset", 4}}},
        {"XsOffsetsLXRB",
         [](Widget w) { XsOffsetsLXRB(w, 5, 6, 32767); },
         {{"leftOffset", 5}, {"rightOffset", 6}, {"bottomOffset", 32767}}},
        {"XsOffsetsLTXX", [](Widget w) { XsOffsetsLTXX(w, 7, 8); }, {{"leftOffset", 7}, {"topOffset", 8}}},
        {"XsOffsetsXTRX", [](Widget w) { XsOffsetsXTRX(w, 4, 9); }, {{"rightOffset", 9}, {"topOffset", 4}}},
    };
    for (const auto& row : rows) {
        // Every row uses the same widget, so the offsets of the row before must be undone.
        XtVaSetValues(placed_[0], XmNleftOffset, 11, XmNtopOffset, 12, XmNrightOffset, 13, XmNbottomOffset,
                      14, nullptr);
        recorded.clear();
        row.call(placed_[0]);
        // One call is expected however many offsets are set: the four of XsOffsetsLTRB arrive
        // together.
        const std::vector<Call> want = {{placed_[0], row.settings}};
        EXPECT_EQ(show(recorded), show(want)) << row.name;
        check_state(want, row.name);
    }
}

TEST_F(Attach, Column) {
    Widget three[3] = {placed_[0], placed_[1], placed_[2]};
    // Stacks the widgets downwards between the form's sides, the first at the form's top and each
    // later one below its predecessor.
    XsAttach1nFFFB(three, 3);
    const auto want =
        expected("w1: left: form; top: form; right: form. w2: left: form; top → w1; right: form. "
                 "w3: left: form; top → w2; right: form. w3: bottom: form");
    // Four calls for three widgets: w3 is set twice, as its bottom attachment comes in a closing
    // call of its own.
    EXPECT_EQ(show(recorded), show(want));
    check_state(want, "XsAttach1nFFFB(3)");
}

TEST_F(Attach, ColumnOfOneAndOfNone) {
    // With one widget the first and the last are the same, so w1 gets both its ordinary call and
    // the closing one.
    XsAttach1nFFFB(placed_, 1);
    EXPECT_EQ(show(recorded), show(expected("w1: left: form; top: form; right: form. w1: bottom: form")));
    recorded.clear();
    // A count of zero still attaches the bottom of the first element, so the array must hold a
    // widget even then.
    XsAttach1nFFFB(placed_ + 1, 0);
    EXPECT_EQ(show(recorded), show(expected("w2: bottom: form")));
    recorded.clear();
    // A negative count acts like zero. Each part uses a different widget and compares recorded
    // calls alone, so the attachments need no reset in between.
    XsAttach1nFFFB(placed_ + 2, -4);
    EXPECT_EQ(show(recorded), show(expected("w3: bottom: form")));
}

TEST_F(Attach, UntouchedSidesKeepEarlierAttachments) {
    // The first call sets left and bottom, the second top. Members are thus usable one after
    // another on the same widget, each adding its sides.
    XsAttach1LXXF(placed_[0], refs_["left"]);
    XsAttach1XTXX(placed_[0], refs_["top"]);
    unsigned char left = 0, bottom = 0, top = 0;
    Widget lw = nullptr;
    // Attachments are read into unsigned chars, the size of the resource, as in check_state.
    XtVaGetValues(placed_[0], XmNleftAttachment, &left, XmNleftWidget, &lw, XmNbottomAttachment, &bottom,
                  XmNtopAttachment, &top, nullptr);
    EXPECT_EQ(left, XmATTACH_WIDGET);
    // The reference widget must survive the second call as well as the attachment type, since one
    // is of no use without the other.
    EXPECT_EQ(lw, refs_["left"]);
    EXPECT_EQ(bottom, XmATTACH_FORM);
    EXPECT_EQ(top, XmATTACH_WIDGET);
}

} // namespace
