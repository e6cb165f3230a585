// Builds the step lists of both bands from the item tables: the paths of
// the top names, "MLHGT", the blocks, the derived and the membership
// inputs, in the order the kernels run them; then lays the S-band overlay
// over the same rows.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "data_convert.h"
#include "setup/kernel_table.hpp"
#include "setup/template_lines.hpp"

namespace zarn::polclass::detail {

namespace {

// Byte strides of the MBFinputs and OtherInputs arrays; block() multiplies them by an index to
// place links and nested members.
constexpr std::uint32_t kInput = sizeof(mbf_input_setup);
constexpr std::uint32_t kOther = sizeof(other_input_setup);

// Makes the entry names of matrix cells: indexed("dMBF", {3, 1}) gives "dMBF[3][1]". The same
// spelling keys the template lines and the overlay search in find(), so a change of format here
// must be made in those tables too.
std::string indexed(const char* name, std::initializer_list<int> index) {
    std::string s = name;
    for (int i : index) s += "[" + std::to_string(i) + "]";
    return s;
}

// Offset of parameter p of class c, counted from the start of the input and not of the whole
// record. Parameters are the outer index: with eight classes, p = 3 and c = 1 is cell 25, 200
// bytes into dMBF.
std::uint32_t mbf_at(int p, int c) {
    return static_cast<std::uint32_t>(offsetof(mbf_input_setup, dMBF) +
                                      (p * POLCLASS_MAX_CLASSES + c) * sizeof(double));
}
// Here the class is the outer index, then the side, then the order, the reverse of dMBF, where the
// class comes last.
std::uint32_t poly_at(int c, int s, int o) {
    return static_cast<std::uint32_t>(offsetof(mbf_input_setup, dP) +
                                      ((c * POLCLASS_MAX_SIDES + s) * POLCLASS_MAX_ORDERS + o) *
                                          sizeof(double));
}

// The steps of one structure.
class Steps {
public:
    // Only a reference to the conversion is kept, so the Conversion must outlive this object;
    // Builder passes its own member.
    Steps(const Conversion& conv, Band band) : conv_(conv), band_(band) {}

    // Swaps the placeholders L and H for the band's limits by exact comparison, so they must
    // arrive unchanged. A sum such as L + 0.004 still equals L in double precision and would lose
    // its addend, which is why derived() adds to conv_.lo16 itself.
    double resolve(double v) const {
        if (v == L) return conv_.lo16;
        if (v == H) return conv_.hi16;
        return v;
    }

    // Limits and default are resolved when the step is made, so the finished list holds plain
    // numbers of one band.
    void item(const std::string& name, Type type, std::uint32_t offset, double lo, double hi, double def) {
        Step s;
        s.kind = StepKind::Item;
        s.type = type;
        s.offset = offset;
        s.lo = resolve(lo);
        s.hi = resolve(hi);
        s.value = resolve(def);
        s.name = name;
        steps_.push_back(std::move(s));
    }
    void item(const NamedItem& i) { item(i.name, i.type, i.offset, i.lo, i.hi, i.def); }
    void text(const char* name, std::uint32_t offset, std::uint32_t size, const char* def) {
        Step s;
        s.kind = StepKind::Item;
        s.type = Type::Str;
        s.offset = offset;
        s.size = size;
        s.name = name;
        s.text = def;
        steps_.push_back(std::move(s));
    }
    // The name matters only to find(): an overlay can address a fixed value by it. The matrix
    // cells get one through fixed_mbf() and fixed_poly(); the header fields are added without.
    void fixed(Type type, std::uint32_t offset, double value, std::string name = {}) {
        Step s;
        s.kind = StepKind::Fixed;
        s.type = type;
        s.offset = offset;
        s.value = resolve(value);
        s.name = std::move(name);
        steps_.push_back(std::move(s));
    }
    void fixed_mbf(int p, int c, double v) { fixed(Type::F64, mbf_at(p, c), v, indexed("dMBF", {p, c})); }
    void fixed_poly(int c, int s, int o, double v) {
        fixed(Type::F64, poly_at(c, s, o), v, indexed("dP", {c, s, o}));
    }
    // Both offsets count from the same structure. The source is read when the step runs, so a copy
    // has to stand after the steps that write its source.
    void copy(std::uint32_t to, std::uint32_t from, double add = 0) {
        Step s;
        s.kind = StepKind::Copy;
        s.offset = to;
        s.source = from;
        s.value = add;
        steps_.push_back(std::move(s));
    }
    // The target is an offset, not an address: the pointer is worked out again in every op, so a
    // record that has been copied elsewhere points into itself again after the next walk.
    void link(std::uint32_t at, std::uint32_t target) {
        Step s;
        s.kind = StepKind::Link;
        s.offset = at;
        s.source = target;
        steps_.push_back(std::move(s));
    }
    // The S-band wording is taken only where the line has one; otherwise both bands share the
    // C-band text.
    void comment(const TemplateLine& line, int flag = -1) {
        Step s;
        s.kind = StepKind::Comment;
        s.name = band_ == Band::S && line.s != nullptr ? line.s : line.c;
        s.flag = flag;
        steps_.push_back(std::move(s));
    }
    void comments(std::span<const TemplateLine> lines, int flag = -1) {
        for (const TemplateLine& l : lines) comment(l, flag);
    }
    // The flag and the link are byte offsets in the enclosing structure, held as int because 0 is
    // a valid offset and -1 has to mean none.
    void nested(int structure, std::uint32_t member, std::string component, int flag = -1, int link = -1) {
        Step s;
        s.kind = StepKind::Nested;
        s.structure = structure;
        s.offset = member;
        s.name = std::move(component);
        s.flag = flag;
        s.link = link;
        steps_.push_back(std::move(s));
    }
    void run_flags() {
        Step s;
        s.kind = StepKind::RunFlags;
        steps_.push_back(std::move(s));
    }
    // Moves the list out, so this is the last call on a Steps object.
    std::vector<Step> take() { return std::move(steps_); }

private:
    const Conversion& conv_;
    Band band_;
    std::vector<Step> steps_;
};

// Builds the kernel of one band. Nested steps refer to structures by their index in k_.structures,
// so the parts have to be added before the structure that contains them. An object serves for one
// build(), which moves the kernel out at its end.
class Builder {
public:
    explicit Builder(Band band) : band_(band), conv_(conversion(band)) {}

    Kernel build();

private:
    // The returned index stays valid because structures are only appended.
    int add(std::string name, std::vector<Step> steps) {
        k_.structures.push_back({std::move(name), std::move(steps)});
        return static_cast<int>(k_.structures.size()) - 1;
    }
    Steps steps() const { return Steps(conv_, band_); }

    int derived(const DerivedSpec& d);
    int input(const InputSpec& in);
    int block(const BlockSpec& b, std::vector<int>* parts);
    void input_rules_before(Steps& s, const InputSpec& in);
    void input_rules_after(Steps& s, const InputSpec& in);
    void apply(const Overlay& o);
    Step& find(const std::string& structure, const std::string& name, StepKind kind);

    Band band_;
    Conversion conv_;
    Kernel k_;
};

// Adds one derived input: its fixed header, then its items. A texture input also gets a fixed
// first parameter just above the bottom of its range: about -327.67 + 0.004 = -327.666 for
// ZhTexture, and about -359.9945 + 0.006 = -359.9885 for PhiTexture.
int Builder::derived(const DerivedSpec& d) {
    Steps s = steps();
    s.fixed(Type::U16, offsetof(other_input_setup, uiInputIndex), d.input);
    s.fixed(Type::U16, offsetof(other_input_setup, uiInputType), d.input);
    s.fixed(Type::U16, offsetof(other_input_setup, uiResultIndex), d.result);
    s.fixed(Type::U8, offsetof(other_input_setup, usFunction), d.function);
    s.fixed(Type::U8, offsetof(other_input_setup, usNrIparams), d.int_params);
    s.fixed(Type::U8, offsetof(other_input_setup, usNrDparams), d.double_params);
    // The lowest valid value of the texture's input, a little inside it.
    if (d.fixed_param == DerivedSpec::Fixed::ZhTexture)
        s.fixed(Type::F64, offsetof(other_input_setup, dParams), conv_.lo16 + 0.004);
    else if (d.fixed_param == DerivedSpec::Fixed::PhiTexture)
        s.fixed(Type::F64, offsetof(other_input_setup, dParams), -conv_.phi16 + 0.006);
    for (const NamedItem& i : d.items) s.item(i);
    return add(d.name, s.take());
}

// Rules that write constants only, placed ahead of the items. Rules that depend on item values are
// passed over here and handled by input_rules_after().
void Builder::input_rules_before(Steps& s, const InputSpec& in) {
    for (Rule r : in.rules) {
        switch (r) {
        case Rule::Identity:
            // Side 0 becomes the constant 1, with order 0 at 1 and the higher orders at 0. The
            // other sides get only their order 0 set; this rule adds no step for their higher
            // orders.
            for (int c = 0; c < POLCLASS_MAX_CLASSES; ++c) {
                s.fixed_poly(c, 0, 0, 1);
                for (int o = 1; o < POLCLASS_MAX_ORDERS; ++o) s.fixed_poly(c, 0, o, 0);
                for (int side = 1; side < POLCLASS_MAX_SIDES; ++side) s.fixed_poly(c, side, 0, 1);
            }
            break;
        case Rule::ZdrFixed: {
            // Snow has no polynomial: its centre and range, and neutral rows
            // with the bounds of its three beta parameters.
            s.fixed_mbf(3, 2, 0);
            s.fixed_mbf(4, 2, H);
            // One row per beta parameter. Orders 0 to 3 are zeroed and orders 4 and 5 take the
            // lower and upper bound, so for k = 1 the cells dP[2][1][4] and dP[2][1][5] become 0.1
            // and 1.
            const double bounds[3][2] = {{-0.5, 0.5}, {0.1, 1}, {1, 10}};
            for (int k = 0; k < 3; ++k) {
                for (int o = 0; o < 4; ++o) s.fixed_poly(2, k, o, 0);
                s.fixed_poly(2, k, 4, bounds[k][0]);
                s.fixed_poly(2, k, 5, bounds[k][1]);
            }
            break;
        }
        case Rule::KdpFixed:
            s.fixed_mbf(3, 1, 25);
            s.fixed_mbf(3, 2, 0);
            s.fixed_mbf(3, 4, 57.5);
            s.fixed_mbf(4, 1, 15);
            s.fixed_mbf(4, 2, H);
            s.fixed_mbf(4, 4, 12.5);
            // The same neutral rows as for snow in the Zdr rule, but for classes 1, 2 and 4 and
            // with the whole range L to H as bounds, which fixed() turns into the band's numbers.
            for (int c : {1, 2, 4}) {
                for (int k = 0; k < 3; ++k) {
                    for (int o = 0; o < 4; ++o) s.fixed_poly(c, k, o, 0);
                    s.fixed_poly(c, k, 4, L);
                    s.fixed_poly(c, k, 5, H);
                }
            }
            break;
        case Rule::CellRhoHV: {
            // Class 0 is cleared and class 1 takes the list, so dMBF[4][1] becomes 5. The list is
            // indexed by parameter and needs an entry for each of the POLCLASS_MAX_PARAMS
            // parameters.
            const double corners[8] = {0.6, 0.8, 0.85, 0.9, 5, 15, 60, 80};
            for (int p = 0; p < POLCLASS_MAX_PARAMS; ++p) {
                s.fixed_mbf(p, 0, 0);
                s.fixed_mbf(p, 1, corners[p]);
            }
            break;
        }
        default:
            break;
        }
    }
}

// Rules whose results depend on the items. Their copies must follow the item steps, or they would
// carry over the values from before a default or a loaded file was applied.
void Builder::input_rules_after(Steps& s, const InputSpec& in) {
    for (Rule r : in.rules) {
        switch (r) {
        case Rule::Shoulders: {
            // The shoulders follow the tail polynomials read or set just now.
            int last = -1;
            // A class has one row per side, but its shoulders need writing once. Only the previous
            // row's class is remembered, so this counts on the rows of a class standing together;
            // scattered rows would just repeat the same steps.
            for (const PolyRow& row : in.polys) {
                if (row.c == last) continue;
                last = row.c;
                // Orders 0 to 3 go from side 0 to side 1 and from side 2 to side 3. Orders 4 and 5
                // are not copied but set to 0 below.
                for (int o = 0; o < 4; ++o) {
                    s.copy(poly_at(row.c, 1, o), poly_at(row.c, 0, o));
                    s.copy(poly_at(row.c, 3, o), poly_at(row.c, 2, o));
                }
                for (int side : {1, 3}) {
                    s.fixed_poly(row.c, side, 4, 0);
                    s.fixed_poly(row.c, side, 5, 0);
                }
            }
            break;
        }
        case Rule::CellDerived:
            // Full membership 5 dBZ and 1 km above the two lowest corners,
            // whatever they are, so the trapezoids never turn over; both
            // classes carry the same trapezoids.
            s.copy(mbf_at(1, 0), mbf_at(0, 0), 5);
            // With a first corner of 40 the class gets 40, 45, 100, 100, and with a fifth corner
            // of 2 it gets 2, 3, 40, 40.
            s.fixed_mbf(2, 0, 100);
            s.fixed_mbf(3, 0, 100);
            s.copy(mbf_at(5, 0), mbf_at(4, 0), 1);
            s.fixed_mbf(6, 0, 40);
            s.fixed_mbf(7, 0, 40);
            // This comes last because it duplicates the finished column of class 0; placed
            // earlier, class 1 would receive cells that are not yet derived.
            for (int p = 0; p < POLCLASS_MAX_PARAMS; ++p) s.copy(mbf_at(p, 1), mbf_at(p, 0));
            break;
        case Rule::ZeroUpper:
            for (int c = 2; c < in.header.params; ++c)
                for (int p = 3; p <= 5; ++p) s.fixed_mbf(p, c, 0);
            break;
        default:
            break;
        }
    }
}

// Adds one membership input as a structure: header constants, constant rules, items with their
// template lines, then the dependent rules. The steps run in list order, so this sequence is part
// of the result.
int Builder::input(const InputSpec& in) {
    Steps s = steps();
    const InputHeader& h = in.header;
    // Targets in the order of InputHeader::codes. The last two are neighbouring 16-bit elements of
    // uiMoreInputs, hence the 2 bytes added.
    const std::uint32_t codes[4] = {
        offsetof(mbf_input_setup, uiInputIndex), offsetof(mbf_input_setup, uiInputType),
        offsetof(mbf_input_setup, uiMoreInputs), offsetof(mbf_input_setup, uiMoreInputs) + 2};
    for (int i = 0; i < 4; ++i)
        if (h.codes[i] != 0) s.fixed(Type::U16, codes[i], h.codes[i]);
    s.fixed(Type::U16, offsetof(mbf_input_setup, uiPublishedClass), 99);
    s.fixed(Type::U16, offsetof(mbf_input_setup, uiPublishedIndex), 99);
    s.fixed(Type::U8, offsetof(mbf_input_setup, ucMBFGroup), h.group);
    s.fixed(Type::U8, offsetof(mbf_input_setup, usFunction), h.function);
    s.fixed(Type::U8, offsetof(mbf_input_setup, ucMBFVariant), h.variant);
    s.fixed(Type::U8, offsetof(mbf_input_setup, usNrMBFparams), h.params);
    // Unlike the codes above, 0 is a real value here and is written; only a negative number leaves
    // the field without a step.
    if (h.sides >= 0) s.fixed(Type::U16, offsetof(mbf_input_setup, uiNrSides), h.sides);
    if (h.orders >= 0) s.fixed(Type::U16, offsetof(mbf_input_setup, uiNrOrders), h.orders);
    input_rules_before(s, in);

    // Puts the template lines for a name directly ahead of its item, so that they are written
    // above it.
    auto comments_at = [&](const std::string& name) { s.comments(template_lines(in.name, name)); };
    // Class after class: its parameters, then its polynomials side by side.
    for (int c = 0; c < in.classes; ++c) {
        for (const ParamRow& row : in.params) {
            // kNo is a NaN, which compares unequal even to itself, so only isnan() finds it. Such
            // a cell gets no item and no template lines.
            if (std::isnan(row.def[c])) continue;
            Limit lim = row.lim;
            // The row's limits hold unless the class has its own. Unused exception slots have
            // class -1 and so never match.
            for (const ClassLimit& e : row.except)
                if (e.cls == c) lim = e.lim;
            const std::string name = indexed("dMBF", {row.p, c});
            comments_at(name);
            s.item(name, Type::F64, mbf_at(row.p, c), lim.lo, lim.hi, row.def[c]);
        }
        for (const PolyRow& row : in.polys) {
            if (row.c != c) continue;
            for (int o = 0; o < in.orders; ++o) {
                Limit lim = in.poly_limit[o];
                // An exception replaces the limits of a single cell, so class, side and order must
                // all agree.
                for (const PolyLimit& e : in.poly_except)
                    if (e.c == c && e.s == row.s && e.o == o) lim = e.lim;
                const std::string name = indexed("dP", {c, row.s, o});
                comments_at(name);
                s.item(name, Type::F64, poly_at(c, row.s, o), lim.lo, lim.hi, row.def[o]);
            }
        }
    }
    comments_at("");
    // Has to stay behind the item loop, since the copies read what the items have just set.
    input_rules_after(s, in);
    return add(in.name, s.take());
}

// Adds a classifier block together with its inputs. The inputs are built first to have indices for
// the nested steps; the block's own steps are fixed values, header items, links, derived inputs
// and membership inputs, in that order.
int Builder::block(const BlockSpec& b, std::vector<int>* parts) {
    std::vector<int> others;
    for (const DerivedSpec* d : b.derived) others.push_back(derived(*d));
    std::vector<int> inputs;
    for (const InputSpec* in : b.inputs) inputs.push_back(input(*in));
    // The derived inputs go in front of the membership inputs; build() relies on this when it
    // lists the names.
    parts->insert(parts->end(), others.begin(), others.end());
    parts->insert(parts->end(), inputs.begin(), inputs.end());

    const BlockFixed& f = *b.fixed;
    Steps s = steps();
    for (int i = 0; i < 4; ++i) {
        s.fixed(Type::U8, offsetof(fuzzy_method_setup, usCathegories) + i, f.categories[i]);
        s.fixed(Type::U16, offsetof(fuzzy_method_setup, uiFirstTaskSlots) + 2 * i, f.first_tasks[i]);
    }
    // kIdItem adds no fixed step and so leaves the field to an item. kItem does the same for the
    // two non-meteo fields below.
    if (f.classifier_id != kIdItem)
        s.fixed(Type::S8, offsetof(fuzzy_method_setup, iClassifierID), f.classifier_id);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usResultGroup), f.result_slot);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usResultFirstBit), f.result_first_bit);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usResultBits), f.result_bits);
    s.fixed(Type::U16, offsetof(fuzzy_method_setup, uiResultType), f.output_type);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usNrInputs), f.inputs);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usNrOtherInputs), f.derived);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usNrMBFinputs), f.mbf);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usNrClasses), f.classes);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usNrClassCodes), f.assign_count);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usRuleFunction), f.rule_function);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usAssignFunction), f.assign_function);
    s.fixed(Type::U8, offsetof(fuzzy_method_setup, usPreferenceFunction), f.extra_function);
    s.fixed(Type::U16, offsetof(fuzzy_method_setup, uiReferenceType), f.task_type);
    s.fixed(Type::F32, offsetof(fuzzy_method_setup, fLowestValue), L);
    s.fixed(Type::U16, offsetof(fuzzy_method_setup, uiGateInput), f.gate_type);
    // The table may hold L here; fixed() then stores the lower limit of the band's reflectivity
    // range, as it does for fLowestValue above.
    s.fixed(Type::F32, offsetof(fuzzy_method_setup, fGateThreshold), f.gate_threshold);
    if (f.max_non_meteo != kItem)
        s.fixed(Type::U16, offsetof(fuzzy_method_setup, uiMaxNonMeteo), f.max_non_meteo);
    if (f.non_meteo_id != kItem)
        s.fixed(Type::U16, offsetof(fuzzy_method_setup, uiNonMeteoID), f.non_meteo_id);
    for (int i = 0; i < f.assign_count; ++i)
        s.fixed(Type::U8, offsetof(fuzzy_method_setup, usClassCodes) + i, f.assign_classes[i]);
    for (int i = 0; i < f.rule_weight_count; ++i)
        s.fixed(Type::F64, offsetof(fuzzy_method_setup, dRuleWeights) + 8 * i, f.rule_weights[i]);
    for (int i = 0; i < 3; ++i) s.fixed(Type::S32, offsetof(fuzzy_method_setup, iAux) + 4 * i, f.aux[i]);

    for (const NamedItem& i : b.header) {
        s.comments(template_lines(b.name, i.name));
        s.item(i);
    }
    for (int i = 0; i < f.inputs; ++i) {
        const std::uint32_t at = offsetof(fuzzy_method_setup, MBFinputs) + i * kInput;
        // The offsets count from the block, so target 0 makes pMother point at the block that
        // holds the input.
        s.link(at + offsetof(mbf_input_setup, pMother), 0);
        // Points pClassParams[c] at dMBF[0][c]. The parameters of a class are not adjacent: the
        // next one lies POLCLASS_MAX_CLASSES doubles further on. For input 2 and class 1 the
        // target is two strides into MBFinputs, then 8 bytes into dMBF.
        for (int c = 0; c < f.classes; ++c)
            s.link(at + offsetof(mbf_input_setup, pClassParams) + c * sizeof(double*), at + mbf_at(0, c));
    }
    // The text "OtherInputs[0]" serves twice: as the key of the template lines and as the
    // component put before the names of the nested items.
    for (std::size_t i = 0; i < others.size(); ++i) {
        s.comments(template_lines(b.name, indexed("OtherInputs", {static_cast<int>(i)})));
        s.nested(others[i], offsetof(fuzzy_method_setup, OtherInputs) + i * kOther,
                 indexed("OtherInputs", {static_cast<int>(i)}));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        s.comments(template_lines(b.name, indexed("MBFinputs", {static_cast<int>(i)})));
        s.nested(inputs[i], offsetof(fuzzy_method_setup, MBFinputs) + i * kInput,
                 indexed("MBFinputs", {static_cast<int>(i)}));
    }
    s.comments(template_lines(b.name, ""));
    return add(b.name, s.take());
}

// Builds in four stages: the parts, the whole record and "MLHGT" on top of them, the list of
// names, and for the S band the overlay over the finished rows.
Kernel Builder::build() {
    // Every structure, each with its parts first.
    const int channel = derived(channel_offset_input());
    Steps q = steps();
    q.fixed(Type::U8, offsetof(quality_setup, usNrOtherInputs), 1);
    for (const NamedItem& i : quality_items()) {
        q.comments(template_lines("Quality", i.name));
        q.item(i);
    }
    q.comments(template_lines("Quality", "OtherInputs[0]"));
    q.nested(channel, offsetof(quality_setup, OtherInputs), "OtherInputs[0]");
    const int quality = add("Quality", q.take());

    // One classifier block with its place in the record. The member, link and flag are offsets in
    // polclass_setup; index and parts are filled in by block().
    struct Visit {
        const BlockSpec* spec;
        std::uint32_t member;
        std::uint32_t link;
        std::uint32_t flag;
        int index = -1;
        std::vector<int> parts{};
    };
    // The order is relied on below: it sets the order of the sections and of the names, the flags
    // of "MLHGT" run parallel to it, and that structure picks its two blocks as entries 0 and 4.
    Visit blocks[] = {
        {&preclassifier_block(), offsetof(polclass_setup, Preclassifier),
         offsetof(polclass_setup, pPreClassifier), offsetof(polclass_setup, bRunPreclassifier)},
        {&meteo_block(), offsetof(polclass_setup, MeteoClassifiers),
         offsetof(polclass_setup, pMeteoClassifier), offsetof(polclass_setup, bRunMeteoClassifiers)},
        {&precip_block(), offsetof(polclass_setup, PrecipClassifier),
         offsetof(polclass_setup, pPrecipClassifier), offsetof(polclass_setup, bRunPrecipClassifier)},
        {&cell_block(), offsetof(polclass_setup, CellClassifier), offsetof(polclass_setup, pCellClassifier),
         offsetof(polclass_setup, bRunCellClassifier)},
        {&melt_block(), offsetof(polclass_setup, MeltClassifier), offsetof(polclass_setup, pMeltClassifier),
         offsetof(polclass_setup, bRunMeltClassifier)},
    };
    for (Visit& v : blocks) v.index = block(*v.spec, &v.parts);

    Steps top = steps();
    top.comments(template_lines("top", "sConfigurationName"));
    top.text("sConfigurationName", offsetof(polclass_setup, sConfigurationName), 16, "");
    top.comments(template_lines("top", "bRunQuality"));
    top.item("bRunQuality", Type::U8, offsetof(polclass_setup, bRunQuality), 0, 1, 1);
    top.comments(template_lines("top", "usClassificationMethods"));
    top.item("usClassificationMethods", Type::U8, offsetof(polclass_setup, usClassificationMethods), 1, 232,
             222);
    // Must stand after usClassificationMethods, from which the flags are derived, and before the
    // blocks, whose steps test those flags.
    top.run_flags();
    top.comments(template_lines("top", "sVersion"));
    // The defaults of the three version texts equal kVersion, kRevision and kPolclassRevision in
    // conf_file.cpp. They have to change together, or check() finds a mismatch in a record that
    // holds the defaults.
    top.text("sVersion", offsetof(polclass_setup, sVersion), 8, "10.1");
    top.comments(template_lines("top", "sRevision"));
    top.text("sRevision", offsetof(polclass_setup, sRevision), 8, ".0");
    top.comments(template_lines("top", "sPolclassRevision"));
    top.text("sPolclassRevision", offsetof(polclass_setup, sPolclassRevision), 8, "16");
    top.fixed(Type::U8, offsetof(polclass_setup, bEchoStdout), 0);
    const int quality_flag = static_cast<int>(offsetof(polclass_setup, bRunQuality));
    // The heading carries the same flag as the nested step, so a section that is switched off
    // leaves no heading behind.
    top.comments(template_lines("section", "Quality"), quality_flag);
    top.nested(quality, offsetof(polclass_setup, Quality), "Quality", quality_flag,
               static_cast<int>(offsetof(polclass_setup, pQuality)));
    for (const Visit& v : blocks) {
        top.comments(template_lines("section", v.spec->name), static_cast<int>(v.flag));
        top.nested(v.index, v.member, v.spec->name, static_cast<int>(v.flag), static_cast<int>(v.link));
    }
    const int whole = add("polclass_setup", top.take());

    // The melting-layer product: the preclassifier and the melting-layer
    // classifier alone, whatever the record says.
    Steps ml = steps();
    // There is no RunFlags step in this structure, so the flags are written outright instead of
    // being derived from this value.
    ml.fixed(Type::U8, offsetof(polclass_setup, usClassificationMethods), 11);
    ml.fixed(Type::U8, offsetof(polclass_setup, bRunQuality), 0);
    const double flags[5] = {1, 0, 0, 0, 1};
    // Entries 0 and 4 are switched on and the three between them off. The blocks that are off get
    // no other step, so their contents stay as they are.
    for (int i = 0; i < 5; ++i) ml.fixed(Type::U8, blocks[i].flag, flags[i]);
    // The flag argument is -1, so both blocks are visited unconditionally. This is what lets
    // load() take the melting-layer defaults from "MLHGT" before it applies the top name.
    for (const Visit* v : {&blocks[0], &blocks[4]}) {
        ml.comments(template_lines("section", v->spec->name));
        ml.nested(v->index, v->member, v->spec->name, -1, static_cast<int>(v->link));
    }
    const int melting = add("MLHGT", ml.take());

    // The 36 names in the order they are compared.
    for (const char* n : {"newcopy", "polclass", "preclass", "pelvane"}) k_.names.emplace_back(n, whole);
    // The four names before this one share the index of the whole record; "MLHGT" has a structure
    // of its own.
    k_.names.emplace_back("MLHGT", melting);
    k_.names.emplace_back("Quality", quality);
    // Each block contributes its own name, then its derived inputs, then its membership inputs.
    for (const Visit& v : blocks) {
        k_.names.emplace_back(v.spec->name, v.index);
        const std::size_t derived = v.spec->derived.size();
        // The parts start with the derived inputs, so i equals their count at the first membership
        // input. The channel name goes in at that point, which needs the preclassifier to have at
        // least one membership input.
        for (std::size_t i = 0; i < v.parts.size(); ++i) {
            // The quality block's "Channel offset" is compared after the
            // preclassifier's derived inputs.
            if (i == derived && &v == &blocks[0]) k_.names.emplace_back(k_.structures[channel].name, channel);
            k_.names.emplace_back(k_.structures[v.parts[i]].name, v.parts[i]);
        }
    }

    // The overlay comes last because it looks up rows by name in the finished lists. It changes
    // only this builder's rows, never those of the C band.
    if (band_ == Band::S) {
        apply(s_band_quality_pre_cell());
        apply(s_band_meteo_melt());
    }
    // A member is not moved on return by itself; without std::move the whole table would be
    // copied.
    return std::move(k_);
}

// Returns the first step that matches in structure, kind and name. The kind is needed because
// comment steps keep their text in the same name field. A miss throws, so a misspelt overlay row
// stops the build instead of leaving the C-band value in place unnoticed.
Step& Builder::find(const std::string& structure, const std::string& name, StepKind kind) {
    for (Structure& st : k_.structures) {
        if (st.name != structure) continue;
        for (Step& s : st.steps)
            if (s.kind == kind && s.name == name) return s;
    }
    throw std::logic_error("S-band overlay names no row: " + structure + " " + name);
}

// Replaces values only; limits, offsets and the order of steps stay those of the shared tables.
// The numbers are stored without resolve(), so overlay rows must hold plain values and not the
// placeholders L or H.
void Builder::apply(const Overlay& o) {
    for (const ItemOverride& i : o.items) find(i.structure, i.item, StepKind::Item).value = i.def;
    for (const InputOverlay& in : o.inputs) {
        // A row covers parameters 0 to count - 1 of its class: c = 2 with count 3 reaches
        // dMBF[0][2], dMBF[1][2] and dMBF[2][2]. A kNo cell is skipped before the lookup, so it
        // may stand where no item exists.
        for (const ClassRow& c : in.classes)
            for (int p = 0; p < c.count; ++p)
                if (!std::isnan(c.def[p]))
                    find(in.structure, indexed("dMBF", {p, c.c}), StepKind::Item).value = c.def[p];
        // A polynomial side is replaced whole, with no kNo cells. Every order up to
        // POLCLASS_MAX_ORDERS must therefore be an item of that input, or find() throws.
        for (const PolyRow& p : in.polys)
            for (int k = 0; k < POLCLASS_MAX_ORDERS; ++k)
                find(in.structure, indexed("dP", {p.c, p.s, k}), StepKind::Item).value = p.def[k];
    }
    // Searches the Fixed steps, so a cell that a rule sets as a constant is changed here and not
    // through the item rows.
    for (const FixedOverride& f : o.fixed) find(f.structure, f.entry, StepKind::Fixed).value = f.value;
}

} // namespace

// Asks the conversion library for the user values of the raw codes 1 and 0xFFFE. The set-up
// differs between the bands in a single argument.
Conversion conversion(Band band) {
    data_convert conv;
    FillDataConvert(&conv, 1000, 0, band == Band::S ? 1020 : 530, 3, 0);
    // The detour through float fixes the exact limits: 327.66 becomes 327.6600036621094.
    const auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
    // The values are matched by position to lo16, hi16 and phi16.
    return {single(fdata_to_user(1, 9, &conv)), single(fdata_to_user(0xFFFE, 9, &conv)),
            single(fdata_to_user(0xFFFE, 24, &conv))};
}

// The first call builds both tables, whichever band is asked for, and later calls return the same
// objects, so references stay valid until the program ends. The language makes this initialisation
// safe between threads. If an overlay row is not found, the exception reaches the caller even for
// the C band, and the next call tries the S-band build again.
const Kernel& kernel(Band band) {
    static const Kernel c = Builder(Band::C).build();
    static const Kernel s = Builder(Band::S).build();
    return band == Band::S ? s : c;
}

} // namespace zarn::polclass::detail
