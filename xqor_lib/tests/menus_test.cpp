// Option menus, simple menus, button and text rows and the setters: child
// names through XtNameToWidget, resources read back, callbacks with their
// client data or tags, and the list readers on a filled list.
#include "xt_env.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <Xm/CascadeB.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>
#include <Xm/Xm.h>

#include "xqor.h"

namespace {

std::vector<std::string> calls;

// Reads the client data as a number, not as an address, so button 11 with client data 11 gives
// "modebtn11=11".
void record(Widget w, XtPointer client, XtPointer) {
    calls.push_back(std::string(XtName(w)) + "=" + std::to_string(reinterpret_cast<std::intptr_t>(client)));
}

// Counterpart for callbacks whose client data is a C string. It follows the pointer, so it must
// not be registered where the client data is a button number.
void record_tag(Widget w, XtPointer client, XtPointer) {
    calls.push_back(std::string(XtName(w)) + "=" + static_cast<const char*>(client));
}

// Calls a callback list directly with a null event. The list name can be changed to imitate a loss
// of focus, but the reason stays XmCR_ACTIVATE in that case too.
void activate(Widget w, const char* list = XmNactivateCallback) {
    XmPushButtonCallbackStruct cbs{};
    cbs.reason = XmCR_ACTIVATE;
    XtCallCallbacks(w, list, &cbs);
}

class Menus : public xqor_test::XtSuite {
protected:
    static bool output_only(Widget t) {
        // The starting values are those of a text that fails the test, so a resource that is not
        // delivered cannot make a widget look output-only.
        Boolean editable = True, cursor = True;
        Dimension shadow = 0;
        XtVaGetValues(t, XmNeditable, &editable, XmNcursorPositionVisible, &cursor, XmNshadowThickness,
                      &shadow, nullptr);
        return !editable && !cursor && shadow == 1;
    }
    static std::pair<int, int> size_of(Widget w) {
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
        return {width, height};
    }
    // XtVaGetValues hands out a copy of the dialog title, so the compound string is freed here
    // along with the text made from it.
    static std::string title_of(Widget w) {
        XmString s = nullptr;
        XtVaGetValues(w, XmNdialogTitle, &s, nullptr);
        char* t = static_cast<char*>(
            XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        std::string out = t != nullptr ? t : "";
        XtFree(t);
        XmStringFree(s);
        return out;
    }
};

TEST_F(Menus, OptionMenuNamesButtonsAndCallbacks) {
    // Twelve buttons make the names run into two digits, from modebtn0 to modebtn11.
    Widget buttons[12] = {};
    calls.clear();
    Widget opt = XsCreateOptMnu(form_, "mode", buttons, 12, record);
    EXPECT_STREQ(XtName(opt), "modeopt");
    EXPECT_FALSE(XtIsManaged(opt));
    EXPECT_EQ(label_of(opt), "");
    Widget pdw = nullptr;
    XtVaGetValues(opt, XmNsubMenuId, &pdw, nullptr);
    // The submenu is needed by all the lookups below, so the test ends here without one.
    ASSERT_NE(pdw, nullptr);
    EXPECT_STREQ(XtName(pdw), "modepdw");
    for (int i = 0; i < 12; ++i) {
        const std::string name = "modebtn" + std::to_string(i);
        EXPECT_EQ(XtNameToWidget(pdw, name.c_str()), buttons[i]) << name;
        EXPECT_TRUE(XtIsManaged(buttons[i]));
    }
    // The last button is pressed before the first, so the recorded numbers must come from the
    // buttons and not from the order of the calls.
    activate(buttons[11]);
    activate(buttons[0]);
    EXPECT_EQ(calls, (std::vector<std::string>{"modebtn11=11", "modebtn0=0"}));

    // Choosing the current entry again is no change.
    XsSetOption(opt, buttons[3]);
    Widget current = nullptr;
    XtVaGetValues(opt, XmNmenuHistory, &current, nullptr);
    EXPECT_EQ(current, buttons[3]);
    XsSetOption(opt, buttons[3]);
    XtVaGetValues(opt, XmNmenuHistory, &current, nullptr);
    EXPECT_EQ(current, buttons[3]);

    // With a count of 0, the button array may be null; the pulldown is still created, without
    // children.
    Widget none = XsCreateOptMnu(form_, "empty", nullptr, 0, nullptr);
    XtVaGetValues(none, XmNsubMenuId, &pdw, nullptr);
    Cardinal n = 99;
    XtVaGetValues(pdw, XmNnumChildren, &n, nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(Menus, MultiLangLabelsAndMissing) {
    Widget buttons[3] = {};
    // The null in the middle shows both treatments of a missing label: option menus write
    // "Missing", simple menus keep the button's name.
    const char* labels[] = {"Eins", nullptr, "Drei"};
    XsCreateOptMnuMultiLang(form_, "m", buttons, 3, labels, nullptr);
    EXPECT_EQ(label_of(buttons[0]), "Eins");
    EXPECT_EQ(label_of(buttons[1]), "Missing");
    EXPECT_EQ(label_of(buttons[2]), "Drei");

    // Simple menus leave a null label as the resources have it.
    Widget menu = XsCreateBtnsPdwMultiLang(form_, "simple", 0, 3, labels, record);
    EXPECT_STREQ(XtName(menu), "simple");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_0")), "Eins");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_1")), "button_1");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_2")), "Drei");
    calls.clear();
    activate(XtNameToWidget(menu, "button_2"));
    EXPECT_EQ(calls, (std::vector<std::string>{"button_2=2"}));

    // A count of 2 takes only the first two labels from the array of three.
    Widget pop = XsCreateBtnsPopMultiLang(form_, "pop", 2, labels, record);
    EXPECT_EQ(label_of(XtNameToWidget(pop, "button_0")), "Eins");
    unsigned char kinds[] = {XmPUSHBUTTON, XmTOGGLEBUTTON, XmPUSHBUTTON};
    // Three kinds but only one label: button_0 gets "Eins", and button_2 keeps its name although
    // the array holds "Drei" for it.
    Widget typed = XsCreateTBtnsPdwMultiLang(form_, "typed", 0, kinds, 3, 1, labels, record);
    EXPECT_TRUE(XmIsToggleButtonGadget(XtNameToWidget(typed, "button_1")));
    EXPECT_EQ(label_of(XtNameToWidget(typed, "button_0")), "Eins");
    EXPECT_EQ(label_of(XtNameToWidget(typed, "button_2")), "button_2");
}

TEST_F(Menus, SimpleMenuNamesCut) {
    EXPECT_STREQ(XtName(XsCreateBtn1Pdw(form_, "view", 2, record)), "viewpdw");
    const std::string long_prefix(70, 'v');
    // The name is cut at 55 characters. The prefix of 70 fills them all, so nothing of the "pdw"
    // suffix remains.
    EXPECT_EQ(XtName(XsCreateBtn1Pdw(form_, long_prefix.c_str(), 2, record)), std::string(55, 'v'));
    Widget empty = XsCreateBtnsPop(form_, "none", 0, record);
    Cardinal n = 99;
    XtVaGetValues(empty, XmNnumChildren, &n, nullptr);
    EXPECT_EQ(n, 0u);
}

TEST_F(Menus, PulldownWithTextRows) {
    xspdwtxt_widgets w = {};
    calls.clear();
    XsCreatePDW_TXT(form_, w, "p", 2, record, record);
    const char* names[] = {"plab", "pbar", "pcas", "ppdw", "ptxt"};
    // The array order is fixed: label, bar, cascade button, pulldown, text. The checks below use
    // these indices.
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(XtName(w[i]), names[i]);
    EXPECT_EQ(size_of(w[1]), std::make_pair(20, 26));
    EXPECT_EQ(size_of(w[2]), std::make_pair(16, 24));
    EXPECT_TRUE(XtIsManaged(w[2]));
    // Only the cascade button inside the bar is managed by the creator; label, bar and text are
    // left for the caller to manage.
    EXPECT_FALSE(XtIsManaged(w[0]) || XtIsManaged(w[1]) || XtIsManaged(w[4]));
    unsigned char type = 0;
    Boolean recompute = True;
    Widget sub = nullptr;
    // The cascade button shows a pixmap and must not recompute its size, or it could lose the 16
    // by 24 checked above.
    XtVaGetValues(w[2], XmNlabelType, &type, XmNrecomputeSize, &recompute, XmNsubMenuId, &sub, nullptr);
    EXPECT_EQ(type, XmPIXMAP);
    EXPECT_FALSE(recompute);
    EXPECT_EQ(sub, w[3]);
    // The text was given a callback and so accepts input. The second row below passes null for it
    // and gets an output-only text.
    EXPECT_FALSE(output_only(w[4]));
    activate(XtNameToWidget(w[3], "pbtn1"));
    activate(w[4]);
    // Leaving the field reports in the same way as activating it, so one edit can call the
    // callback twice.
    activate(w[4], XmNlosingFocusCallback);
    EXPECT_EQ(calls, (std::vector<std::string>{"pbtn1=1", "ptxt=0", "ptxt=0"}));

    xspdwtxt_widgets s = {};
    const char* labels[] = {nullptr, "B"};
    XsCreateSize_PDW_TXTMultiLang(form_, nullptr, s, "s", 2, labels, 40, 30, nullptr);
    // The size passed in goes to the bar. The cascade button is 4 narrower than the bar, 36 for 40
    // as 16 for 20 before, while its height stays 24.
    EXPECT_EQ(size_of(s[1]), std::make_pair(40, 30));
    EXPECT_EQ(size_of(s[2]), std::make_pair(36, 24));
    EXPECT_TRUE(output_only(s[4]));
    EXPECT_EQ(label_of(s[0]), "Missing");
    EXPECT_EQ(label_of(XtNameToWidget(s[3], "sbtn0")), "Missing");
    EXPECT_EQ(label_of(XtNameToWidget(s[3], "sbtn1")), "B");
}

TEST_F(Menus, ButtonAndTextRows) {
    xsbtn_txt_widgets w = {};
    calls.clear();
    XsCreateBTN_TXTMultiLang(form_, "Höhe", w, "h", record, record);
    EXPECT_STREQ(XtName(w[0]), "hlab");
    EXPECT_STREQ(XtName(w[1]), "hbtn");
    EXPECT_STREQ(XtName(w[2]), "htxt");
    EXPECT_TRUE(XmIsText(w[2]));
    EXPECT_EQ(label_of(w[0]), "Höhe");
    // Button and text both pass client data 0, so a shared callback has to tell them apart by
    // widget.
    activate(w[1]);
    activate(w[2], XmNlosingFocusCallback);
    EXPECT_EQ(calls, (std::vector<std::string>{"hbtn=0", "htxt=0"}));

    xsbtn_txt_widgets o = {};
    XsCreateBTN_OTXT(form_, o, "o", nullptr);
    EXPECT_TRUE(output_only(o[2]));
    // An output-only text has no activation callback at all, not just one that does nothing.
    EXPECT_EQ(XtHasCallbacks(o[2], XmNactivateCallback), XtCallbackHasNone);
    // Switching to editable raises the shadow from 1 to 2, and switching back must restore all
    // three properties that output_only tests.
    XsSetEditable(o[2]);
    Boolean editable = False;
    Dimension shadow = 0;
    XtVaGetValues(o[2], XmNeditable, &editable, XmNshadowThickness, &shadow, nullptr);
    EXPECT_TRUE(editable);
    EXPECT_EQ(shadow, 2);
    XsSetNonEditable(o[2]);
    EXPECT_TRUE(output_only(o[2]));
    EXPECT_TRUE(output_only(XsCreateOText1(form_, "out")));
    EXPECT_STREQ(XtName(XsCreateOText(form_, "out2")), "out2");

    calls.clear();
    // This creator returns a record and passes string tags, hence record_tag. Its text is a text
    // field, whereas the array version above makes a text widget.
    xsbtntxt_rec* rec = XsCreateBTNTXT(form_, "r", record_tag);
    EXPECT_STREQ(XtName(rec->lab), "rlab");
    EXPECT_TRUE(XmIsTextField(rec->txt));
    EXPECT_FALSE(XtIsManaged(rec->btn));
    activate(rec->btn);
    activate(rec->txt);
    activate(rec->txt, XmNlosingFocusCallback);
    EXPECT_EQ(calls, (std::vector<std::string>{"rbtn=btn", "rtxt=txt", "rtxt=txt"}));
    // The widgets are destroyed before the record is freed, because their pointers are read from
    // it.
    XtDestroyWidget(rec->lab);
    XtDestroyWidget(rec->btn);
    XtDestroyWidget(rec->txt);
    XtFree(reinterpret_cast<char*>(rec));

    // An empty label text counts as none given, so the button shows its widget name.
    EXPECT_EQ(label_of(XsCreatePBTNMultiLang(form_, "plain", "", nullptr)), "plain");
    EXPECT_EQ(label_of(XsCreatePBTNMultiLang(form_, "given", "Los", nullptr)), "Los");
    Widget bar = XsCreateBtnBar(form_, "b");
    EXPECT_STREQ(XtName(bar), "bbar");
    // The bar is 20 by 30 and its button 14 by 24, which is 6 less in both directions.
    EXPECT_EQ(size_of(bar), std::make_pair(20, 30));
    EXPECT_EQ(size_of(XtNameToWidget(bar, "bbtn")), std::make_pair(14, 24));
}

TEST_F(Menus, SettersTitleAndPrompt) {
    // The Motif creation functions take a plain char pointer for the name, hence the casts on the
    // literals.
    Widget label = XmCreateLabel(form_, const_cast<char*>("l"), nullptr, 0);
    XsSetLabel(label, "neu");
    EXPECT_EQ(label_of(label), "neu");
    XsSetTitle(form_, "A", "B", "C");
    // Two blanks separate the first part from the second, but the third follows without a gap.
    EXPECT_EQ(title_of(form_), "A  BC");
    // The title is cut at 135 characters: 100 of a, two blanks and 33 of b, so the rest of b and
    // the final "c" are lost.
    const std::string a(100, 'a'), b(100, 'b');
    XsSetTitle(form_, a.c_str(), b.c_str(), "c");
    EXPECT_EQ(title_of(form_), a + "  " + std::string(33, 'b'));
    Widget box = XmCreateSelectionBox(form_, const_cast<char*>("box"), nullptr, 0);
    XsSetPromptText(box, "Wert");
    Widget text = XmSelectionBoxGetChild(box, XmDIALOG_TEXT);
    char* value = XmTextGetString(text);
    EXPECT_STREQ(value, "Wert");
    XtFree(value);
}

TEST_F(Menus, LabelsFromOneText) {
    Widget menu = XsCreateBtnsPdw(form_, "many", 0, 45, record);
    // The gap left by button_2 separates the two ways of counting: button_3 must still get w3, so
    // words follow the number in the name and not the position among the children.
    XtDestroyWidget(XtNameToWidget(menu, "button_2"));
    pump();
    std::string words;
    for (int i = 0; i < 50; ++i) words += "w" + std::to_string(i) + " ";
    XsSetPdwBtnsLabs(menu, words.data(), 50);
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_1")), "w1");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_3")), "w3");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_39")), "w39");
    // At most 40 words are used, w0 to w39. Button 40 keeps its label although 50 words were
    // passed and the menu has 45 buttons.
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_40")), "button_40");

    // Fewer words than buttons: the rest keep their labels.
    char few[] = "x y";
    XsSetPdwBtnsLabs(menu, few, 5);
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_1")), "y");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_3")), "w3");
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_4")), "w4");
    char none[] = "z";
    // A count of 0 changes nothing even though the text holds a word, so button_0 still shows "x"
    // from the call before.
    XsSetPdwBtnsLabs(menu, none, 0);
    EXPECT_EQ(label_of(XtNameToWidget(menu, "button_0")), "x");
}

TEST_F(Menus, WordsToListAndListReaders) {
    Widget list = XmCreateScrolledList(form_, const_cast<char*>("list"), nullptr, 0);
    char empty[] = "";
    EXPECT_EQ(XsStrToList(list, empty), 0);
    EXPECT_EQ(ixslistcnt_f(list), 0);
    // Leading, trailing and repeated blanks separate words but add no empty items.
    char two[] = "   eins    zwei  ";
    EXPECT_EQ(XsStrToList(list, two), 2);
    char more[] = "drei vier";
    // The result counts the words of this call only, here 2, while the list grows to 4 because new
    // items are added after the old ones.
    EXPECT_EQ(XsStrToList(list, more), 2);
    EXPECT_EQ(ixslistcnt_f(list), 4);
    XmString first = XmStringCreateSimple(const_cast<char*>("eins"));
    XmString last = XmStringCreateSimple(const_cast<char*>("vier"));
    EXPECT_EQ(XmListItemPos(list, first), 1);
    EXPECT_EQ(XmListItemPos(list, last), 4);
    XmStringFree(first);
    XmStringFree(last);
    // List positions start at 1, which leaves 0 to mean that nothing is selected.
    EXPECT_EQ(ixslistpos_f(list), 0);
    XmListSelectPos(list, 3, False);
    EXPECT_EQ(ixslistpos_f(list), 3);
    EXPECT_EQ(ixslisttop_f(list), 1);
    // With a single visible row the list can scroll, so item 2 can become the top one.
    XtVaSetValues(list, XmNvisibleItemCount, 1, nullptr);
    XmListSetPos(list, 2);
    EXPECT_EQ(ixslisttop_f(list), 2);
}

} // namespace
