// The task preparation: output registration, the combined result layout,
// the Quality block's derived inputs, and the compilation of every fuzzy
// block into its slots.
//
//   slots of block B (categories c0..c3, first slots f0..f3, N classes):
//     derived inputs  c0  89 + count so far (at most ten: the ray buffers)
//     membership i,c  c1  f1 + i * N + c
//     rule strength c c2  f2 + c, then the preference index at f2 + N
//     assignment      c3  f3
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/prepare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data_convert.h"
#include "engine/listings.hpp"
#include "detail/messages.hpp"
#include "engine/task_functions.hpp"

namespace zarn::polclass::detail {

namespace {

// Turns a loaded configuration into task records, each with its function at the same slot of the
// function table. prepare_run_tasks drives the work: it clears the store, lets prepare_combined
// fix the result groups and bits, adds the Quality tasks and then compiles the blocks in a fixed
// order. Slots are handed out through the running counts in uiNrPvTasks, so a count may only be
// raised once its task is complete. Tasks go through assign_result, which marks the input types
// they need and registers published outputs. Failure travels both as a return value of 0 and in
// the state letters, and cConfState must be 'W' for the preparation to go on.
constexpr std::uint16_t kLastValueIndex = POLCLASS_NR_SLOTS - 1;

void all_letters(pelv_store& store, char letter) {
    store.cRunState = store.cConfState = store.cInputState = letter;
}

// Returns 0 so that a caller can pass it straight on. Because cConfState leaves 'W', loaded()
// turns false and the blocks that follow in prepare_run_tasks are not compiled.
int refuse_output(pelv_store& store) {
    store.cRunState = 'c';
    store.cConfState = 'Q';
    store.cInputState = 'c';
    qor_signal(msg::kAnomalousOutput);
    return 0;
}

// Only types 1 to 88 are marked; 0 and the derived indices from 89 up are skipped, so callers may
// pass any index. The bounds start at 89 and 0, so types 12 and 40 leave 12 as the lowest and 40
// as the end. The end is still inclusive here; prepare_run_tasks adds the 1.
void reserve(const pelv_links& links, pelv_store& store, std::uint16_t type) {
    if (type < 1 || type > 88) return;
    DspMaskSet(links.pInputTypeMask, type);
    store.uiLowestInputType = std::min(store.uiLowestInputType, type);
    store.uiInputTypeEnd = std::max(store.uiInputTypeEnd, type);
}

bool loaded(const pelv_links* links) {
    return links != nullptr && links->pStore != nullptr && links->pStore->cConfState == 'W';
}

// Whether the block takes part in the combined layout.
bool takes_part(std::uint8_t run, const fuzzy_method_setup& b) {
    return run != 0 && b.usNrMBFinputs != 0;
}

// Takes the next group number and the next free bits, then moves both counters on. A block of 4
// bits followed by one of 3 gets group 0 from bit 0 and group 1 from bit 4, and leaves bit at 7.
void give_field(fuzzy_method_setup& b, int& g, int& bit) {
    b.usResultGroup = static_cast<std::uint8_t>(g);
    b.usResultFirstBit = static_cast<std::uint8_t>(bit);
    bit += b.usResultBits;
    ++g;
}

// task_function also reports through inputCount how many inputs the code takes; callers that set
// the number themselves pass null. The record and the function must share the slot, which is why
// both are written here.
void set_task(pelv_task& t, pelv_task_function* functions, int slot, std::uint8_t category, std::uint8_t code,
              float threshold, std::uint8_t* inputCount) {
    t.usCathegory = category;
    t.usNrOutputs = 1;
    t.usFCTtype = code;
    t.fMaskThreshold = threshold;
    functions[slot] = task_function(code, inputCount);
}

// The derived tasks write ray buffers, one each: ten of them at most.
bool derived_slot_free(const pelv_store& store, const char* who) {
    if (store.uiNrPvTasks[0] < POLCLASS_DERIVED_RAYS) return true;
    std::printf("%s: more than %d derived tasks. Pelv goes in fatal state.\n", who, POLCLASS_DERIVED_RAYS);
    return false;
}

} // namespace

int assign_result(std::uint8_t bRegister, std::uint8_t usGroup, std::uint16_t uiTemplate,
                  std::uint16_t uiSecond, std::uint16_t uiType_a, std::uint16_t uiCategory,
                  std::uint16_t uiSlot, float fThreshold, std::uint16_t uiNrInputs,
                  const std::uint16_t* inputs, const pelv_links& links, pelv_store& store) {
    // Tested before anything is marked, so an index beyond the last slot leaves the mask and the
    // bounds as they were.
    if (uiType_a > kLastValueIndex) {
        std::printf("PVassignResult anomalous output %d. Please check up the polclass configuration. \n",
                    uiType_a);
        return refuse_output(store);
    }
    // The marking comes before the bRegister test because an unpublished task still needs its
    // input types.
    for (std::uint16_t i = 0; inputs != nullptr && i < uiNrInputs; ++i) reserve(links, store, inputs[i]);
    reserve(links, store, uiTemplate);
    reserve(links, store, uiSecond);
    if (bRegister == 0 || uiType_a == 0) return 1;
    if (store.ucNrOutputs >= POLCLASS_MAX_OUTPUTS) {
        std::printf("PVassignResult results:%d exceed POLCLASS_MAX_OUTPUTS:%d. New input ignored. Event is "
                    "unacceptable.\n",
                    store.ucNrOutputs, POLCLASS_MAX_OUTPUTS);
        return refuse_output(store);
    }
    bool doubled = false;
    // Compares with every registered output, as a value index may have only one owner. The new
    // output is dropped and the earlier entry stays, but the state letters are set to refusal.
    for (int e = 0; e < store.ucNrOutputs; ++e) {
        if (store.Outputs[e].uiOutputType != uiType_a) continue;
        std::printf("PVassignResult double allocation of Pelv outputs. Please check up the polclass "
                    "configuration. \n");
        std::printf("uiType_a:%d overlaps with entry:(%d) type: %d Ignored.\n", uiType_a, e,
                    store.Outputs[e].uiOutputType);
        refuse_output(store);
        doubled = true;
    }
    if (doubled) return 0;
    pelv_output& o = store.Outputs[store.ucNrOutputs];
    // The entry stores its own position, so the count may only be raised after this assignment.
    o = {uiType_a, uiTemplate, uiSecond, uiCategory, store.ucNrOutputs, uiSlot, usGroup};
    // One value for the whole store: each registered output overwrites the one before.
    store.fTempThreshold = fThreshold;
    ++store.ucNrOutputs;
    return 1;
}

int prepare_combined(pelv_links& links) {
    if (!loaded(&links) || links.pSetup == nullptr) return 0;
    pelv_store& store = *links.pStore;
    polclass_setup& s = *links.pSetup;
    const int m = s.usClassificationMethods;
    if (m == 0) return 1;
    // The method number is read by its parts, with 200 taken off first for the precip test. For
    // 232, m200 is 32: the last digit 2 asks for meteo, 32 > 20 for precip, 232 > 200 for cell and
    // 232 % 20 = 12 for melt. For 22, meteo and precip are asked for but neither cell nor melt.
    const int m200 = m >= 200 ? m - 200 : m;
    const struct {
        bool needed;
        const void* link;
        const char* name;
    } checks[] = {
        {s.bRunQuality != 0, s.pQuality, "pQuality"},
        {true, s.pPreClassifier, "pPreClassifier"},
        {m % 10 > 1, s.pMeteoClassifier, "pMeteoClassifier"},
        {m200 > 20, s.pPrecipClassifier, "pPrecipClassifier"},
        {m > 200, s.pCellClassifier, "pCellClassifier"},
        {m % 20 > 10, s.pMeltClassifier, "pMeltClassifier"},
    };
    // Runs before any group is given out, so a missing link leaves the blocks unchanged. The
    // letter 'c' then makes prepare_quality return 0, and through that the whole preparation
    // fails.
    for (const auto& c : checks) {
        if (!c.needed || c.link != nullptr) continue;
        std::printf("PelvPrepareCombined: pSetup->%s link missing. Goes FATAL.\n", c.name);
        qor_signal(msg::kMissingLink);
        all_letters(store, 'c');
        return 0;
    }
    fuzzy_method_setup& pre = s.Preclassifier;
    fuzzy_method_setup& meteo = s.MeteoClassifiers;
    fuzzy_method_setup& precip = s.PrecipClassifier;
    fuzzy_method_setup& cell = s.CellClassifier;
    fuzzy_method_setup& melt = s.MeltClassifier;
    // The order below is the layout. With 4, 3 and 2 bits for meteo, precip and cell, they get
    // groups 0, 1 and 2 from bits 0, 4 and 7, and melt gets group 3 from bit 9.
    int g = 0;
    int bit = 0;
    if (takes_part(s.bRunMeteoClassifiers, meteo)) {
        give_field(meteo, g, bit);
        pre.uiResultType = 143;
    }
    // A block that takes part moves the results of the blocks before it to indices of their own:
    // 143 for pre, 145 for meteo, 144 for precip and 148 for cell. Without this, blocks configured
    // with the same result type would register one index twice, which assign_result refuses.
    if (takes_part(s.bRunPrecipClassifier, precip)) {
        give_field(precip, g, bit);
        pre.uiResultType = 143;
        if (s.bRunMeteoClassifiers != 0) meteo.uiResultType = 145;
    }
    if (takes_part(s.bRunPreclassifier, pre)) {
        const bool no_precip = s.pPrecipClassifier == nullptr || s.pPrecipClassifier->usNrInputs == 0;
        // As the only method, the preclassifier always gets a field and the ID 1. Otherwise it
        // gets one only with a positive ID and a precip block that is absent or has no inputs.
        if (m == 1) {
            pre.iClassifierID = 1;
            give_field(pre, g, bit);
        } else if (pre.iClassifierID > 0 && no_precip) {
            give_field(pre, g, bit);
        }
    }
    if (takes_part(s.bRunCellClassifier, cell)) {
        // If no group has been given out yet, the preclassifier takes group 0, so that the cell
        // block never comes first.
        if (g == 0) {
            pre.iClassifierID = 1;
            give_field(pre, g, bit);
        }
        give_field(cell, g, bit);
        pre.uiResultType = 143;
        if (s.bRunMeteoClassifiers != 0) meteo.uiResultType = 145;
        if (s.bRunPrecipClassifier != 0) precip.uiResultType = 144;
    }
    if (takes_part(s.bRunMeltClassifier, melt)) {
        // Melt is the last block in the layout, so the counters need not move on.
        melt.usResultGroup = static_cast<std::uint8_t>(g);
        melt.usResultFirstBit = static_cast<std::uint8_t>(bit);
        pre.uiResultType = 143;
        if (s.bRunMeteoClassifiers != 0) meteo.uiResultType = 145;
        if (s.bRunPrecipClassifier != 0) precip.uiResultType = 144;
        if (s.bRunCellClassifier != 0) cell.uiResultType = 148;
    }
    return 1;
}

int prepare_quality(pelv_links& links) {
    if (!loaded(&links) || links.pSetup == nullptr) return 0;
    pelv_store& store = *links.pStore;
    const polclass_setup& s = *links.pSetup;
    // Nothing to prepare counts as success, since prepare_run_tasks demands exactly 1.
    if (s.bRunQuality == 0 || s.pQuality == nullptr || s.pQuality->usNrOtherInputs == 0) return 1;
    const quality_setup& q = *s.pQuality;
    store.iMLsource = q.iAux[0];
    store.iMLheight = q.iAux[1];
    int result = 1;
    const int count = std::min<int>(q.usNrOtherInputs, POLCLASS_MAX_INPUTS);
    for (int k = 0; k < count; ++k) {
        const other_input_setup& e = q.OtherInputs[k];
        // An input index of 0 marks an empty entry; it takes no slot.
        if (e.uiInputIndex == 0) continue;
        if (!derived_slot_free(store, "PelvPrepareQuality")) {
            all_letters(store, 'c');
            qor_signal(msg::kQualityDerivedInputs);
            return 0;
        }
        // The count is raised only at the end of the loop body, so the slot stays the same
        // throughout this entry.
        const int slot = POLCLASS_FIRST_TASK + store.uiNrPvTasks[0];
        pelv_task& t = *links.pTasks[slot];
        std::uint8_t n = 0;
        set_task(t, links.pTaskFunctions, slot, 0, e.usFunction, q.fGateThreshold, &n);
        // The steerings hold the input type at 0 and 2, the result index at 1, the gate input at
        // 3, the number of inputs at 4, and the numbers of integer and double parameters at 5 and
        // 6.
        t.uiPVsteerings[0] = t.uiPVsteerings[2] = e.uiInputType;
        t.uiPVsteerings[1] = e.uiResultIndex;
        t.uiPVsteerings[3] = q.uiGateInput;
        t.uiPVsteerings[4] = n;
        if (n > 1) {
            std::printf("PelvPrepareQuality: no more than one  input variable in derived tasks. task:%d "
                        "uiPVsteerings[4]:%d \n",
                        k, n);
            std::printf(" Pelv goes in fatal state.\n");
            all_letters(store, 'c');
            qor_signal(msg::kQualityDerivedInputs);
            return 0;
        }
        t.uiPVinputs[0] = e.uiInputIndex;
        const int ni = std::min<int>(e.usNrIparams, POLCLASS_TASK_PARAMS);
        const int nd = std::min<int>(e.usNrDparams, POLCLASS_TASK_PARAMS);
        t.uiPVsteerings[5] = static_cast<std::uint16_t>(ni);
        t.uiPVsteerings[6] = static_cast<std::uint16_t>(nd);
        std::copy(e.iParams, e.iParams + ni, t.iPVParams);
        std::copy(e.dParams, e.dParams + nd, t.dPVParams);
        if (k == 0) {
            // The channel offset also as a raw-code step of 1/32768 of the
            // largest reflectivity (about 1/100 dB).
            data_convert conv;
            FillDataConvert(&conv, 1000, 0, 530, 3, 0);
            const double u = fdata_to_user(0xFFFE, 9, &conv);
            // The offset is the last double parameter, or 0 if there is none.
            const double d = nd > 0 ? e.dParams[nd - 1] : 0.0;
            t.uiPVsteerings[5] = static_cast<std::uint16_t>(ni + 1);
            // Adding 0.5 before floor rounds to the nearest step. With u at 327.68, an offset of
            // 0.5 gives 50.5 and is stored as 50, while -0.25 gives -24.5 and is stored as -25.
            // The step goes behind the configured integers, hence ni + 1 in steering 5.
            t.iPVParams[ni] = static_cast<std::int32_t>(std::floor(0.5 + 32768.0 * d / u));
            // memberships() adds this offset to the input index, so memberships on this input read
            // index + POLCLASS_FIRST_TASK instead of the plain index.
            store.uiInputSlotOffset[e.uiInputIndex] = POLCLASS_FIRST_TASK;
        }
        // Only the answer for the last entry is kept in result. An earlier refusal remains visible
        // in cConfState, which stops the blocks that follow.
        result = assign_result(1, 0, e.uiInputIndex, e.uiInputIndex, e.uiResultIndex, 0,
                               static_cast<std::uint16_t>(slot), store.fValues[e.uiInputIndex], n,
                               t.uiPVinputs, links, store);
        ++store.uiNrPvTasks[0];
    }
    return result;
}

namespace {

// The tasks of one fuzzy block, step by step in the order of its
// categories: derived inputs (c0), memberships (c1), rule strengths and the
// preference (c2), the assignment (c3). Each step takes the next free slots
// of its category.
class BlockTasks {
public:
    // Keeps references to the block and the links, and pointers into the block's arrays, so the
    // object must not outlive them.
    BlockTasks(const fuzzy_method_setup& b, const pelv_links& links, pelv_task* const* tasks,
               pelv_task_function* functions)
        : b_(b), links_(links), store_(*links.pStore), tasks_(tasks), functions_(functions),
          c_(b.usCathegories), f_(b.uiFirstTaskSlots),
          classes_(std::min<int>(b.usNrClasses, POLCLASS_MAX_CLASSES)) {}

    bool derived_inputs();
    bool memberships();
    void rule_strengths();
    void preference();
    int assignment();

private:
    // The first free slot of a step's category.
    int next_slot(int step) const { return f_[step] + store_.uiNrPvTasks[c_[step]]; }
    // The rule strengths of every class as a task's inputs.
    void rule_inputs(pelv_task& t) const {
        // Counted from f2 and not from the running count, so it holds only if the rule strengths
        // start at the first slot of their category. With f2 at 600 and three classes the inputs
        // are 600, 601 and 602.
        for (int j = 0; j < classes_; ++j) t.uiPVinputs[j] = static_cast<std::uint16_t>(f_[2] + j);
    }
    bool derived_input(int k, const other_input_setup& e);
    void membership(const mbf_input_setup& m, int cl, std::uint16_t x, int nd);

    const fuzzy_method_setup& b_;
    const pelv_links& links_;
    pelv_store& store_;
    pelv_task* const* tasks_;
    pelv_task_function* functions_;
    // Both arrays are indexed by step, 0 to 3, and not by category number.
    const std::uint8_t* c_;
    const std::uint16_t* f_;
    // The N of the slot layout, capped so that per_class_ and the per-class loops stay within
    // POLCLASS_MAX_CLASSES.
    const int classes_;
    // Raised by membership() and read by rule_strengths(), which takes from it how many
    // memberships a class has.
    int per_class_[POLCLASS_MAX_CLASSES] = {};
};

// The block's other inputs, each a derived task into a ray buffer.
bool BlockTasks::derived_inputs() {
    const int others = std::min<int>(b_.usNrOtherInputs, POLCLASS_MAX_INPUTS);
    for (int k = 0; k < others; ++k) {
        const other_input_setup& e = b_.OtherInputs[k];
        if (e.uiInputIndex == 0) continue;
        // The free slot must be tested first, because derived_input() writes its record at once.
        // The state letters for either failure are set here.
        if (!derived_slot_free(store_, "PelvPrepareClassifier") || !derived_input(k, e)) {
            qor_signal(msg::kPreclassDerivedInputs);
            all_letters(store_, 'c');
            return false;
        }
    }
    return true;
}

bool BlockTasks::derived_input(int k, const other_input_setup& e) {
    const int slot = next_slot(0);
    pelv_task& t = *tasks_[slot];
    std::uint8_t n = 0;
    set_task(t, functions_, slot, c_[0], e.usFunction, b_.fGateThreshold, &n);
    t.uiPVsteerings[0] = t.uiPVsteerings[2] = e.uiInputType;
    t.uiPVsteerings[1] = e.uiResultIndex;
    t.uiPVsteerings[3] = b_.uiGateInput;
    t.uiPVsteerings[4] = n;
    const int ni = std::min<int>(e.usNrIparams, POLCLASS_TASK_PARAMS);
    const int nd = std::min<int>(e.usNrDparams, POLCLASS_TASK_PARAMS);
    t.uiPVsteerings[5] = static_cast<std::uint16_t>(ni);
    t.uiPVsteerings[6] = static_cast<std::uint16_t>(nd);
    // Leaves before the output is registered and the count raised, so the slot is not counted as
    // used.
    if (n > 1) {
        std::printf("PelvPrepareClassifier: no more than one  input variable in derived tasks. ");
        std::printf("Task:%d uiPVsteerings[4]:%d \n", k, n);
        std::printf(" Pelv goes in fatal state.\n");
        return false;
    }
    t.uiPVinputs[0] = e.uiInputIndex;
    for (int i = 0; i < ni; ++i) {
        t.iPVParams[i] = e.iParams[i];
        // Keeps the largest integer parameter seen, capped to fit 16 bits: 70000 is stored as
        // 65535. Negative values never raise it.
        if (e.iParams[i] > store_.uiMaxDerivedParam)
            store_.uiMaxDerivedParam = static_cast<std::uint16_t>(std::min(e.iParams[i], 0xFFFF));
    }
    std::copy(e.dParams, e.dParams + nd, t.dPVParams);
    assign_result(1, 0, e.uiInputIndex, e.uiInputIndex, e.uiResultIndex, c_[0],
                  static_cast<std::uint16_t>(slot), store_.fValues[e.uiInputIndex], n, t.uiPVinputs, links_,
                  store_);
    ++store_.uiNrPvTasks[c_[0]];
    return true;
}

// One membership task an input and class, at f1 + i * N + c.
bool BlockTasks::memberships() {
    const int inputs = std::min<int>(b_.usNrMBFinputs, POLCLASS_MAX_INPUTS);
    for (int i = 0; i < inputs; ++i) {
        const mbf_input_setup& m = b_.MBFinputs[i];
        // Each input must point back to the block it sits in. A block copied without resetting
        // these pointers would still name the old one and is refused here.
        if (m.pMother != &b_) {
            std::printf("PelvPrepareClassifier: link mismatch pClassifier_a->MBFinputs[usM].pMother:%p "
                        "pClassifier_a:%p \n",
                        static_cast<const void*>(m.pMother), static_cast<const void*>(&b_));
            return false;
        }
        // The offset is 0 except for an input redirected by prepare_quality.
        const std::uint16_t x =
            static_cast<std::uint16_t>(m.uiInputIndex + store_.uiInputSlotOffset[m.uiInputIndex]);
        const int nd = m.usNrMBFparams + m.uiNrSides * m.uiNrOrders;
        // Classes run inside inputs, which gives the slot f1 + i * N + c that rule_strengths()
        // counts on. With N = 3, input 1 and class 2 land on f1 + 5.
        for (int cl = 0; cl < classes_; ++cl) membership(m, cl, x, nd);
    }
    return true;
}

void BlockTasks::membership(const mbf_input_setup& m, int cl, std::uint16_t x, int nd) {
    const int slot = next_slot(1);
    pelv_task& t = *tasks_[slot];
    std::uint8_t n = 0;
    set_task(t, functions_, slot, c_[1], m.usFunction, b_.fGateThreshold, &n);
    t.uiPVsteerings[0] = t.uiPVsteerings[2] = m.uiInputType;
    // By default the result goes to the task's own slot and is not registered. Only the published
    // class gets the configured index below; a class number outside the block publishes nothing.
    t.uiPVsteerings[1] = static_cast<std::uint16_t>(slot);
    t.uiPVsteerings[3] = b_.uiGateInput;
    t.uiPVsteerings[4] = n;
    t.uiPVsteerings[5] = 1;
    t.uiPVsteerings[6] = static_cast<std::uint16_t>(std::min(nd, POLCLASS_TASK_DPARAMS));
    t.uiPVinputs[0] = x;
    // The function's input count decides how many extra inputs are copied, six at most.
    for (int j = 1; j < n && j <= 6; ++j) t.uiPVinputs[j] = m.uiMoreInputs[j - 1];
    std::uint8_t registered = 0;
    if (cl == m.uiPublishedClass) {
        t.uiPVsteerings[1] = m.uiPublishedIndex;
        registered = 1;
    }
    assign_result(registered, 0, m.uiInputType, m.uiInputType, t.uiPVsteerings[1], c_[1],
                  static_cast<std::uint16_t>(slot), b_.fLowestValue, n, t.uiPVinputs, links_, store_);
    t.iPVParams[0] = cl;
    // Parameters lie without gaps: the curve parameters of this class, then its coefficients side
    // by side. With 4 parameters, 2 sides and 3 orders they fill 0 to 3, 4 to 6 and 7 to 9, which
    // matches the 10 in steering 6.
    int k = 0;
    for (int p = 0; p < m.usNrMBFparams && k < POLCLASS_TASK_DPARAMS; ++p) t.dPVParams[k++] = m.dMBF[p][cl];
    for (int sd = 0; sd < m.uiNrSides && sd < POLCLASS_MAX_SIDES; ++sd)
        for (int o = 0; o < m.uiNrOrders && o < POLCLASS_MAX_ORDERS && k < POLCLASS_TASK_DPARAMS; ++o)
            t.dPVParams[k++] = m.dP[cl][sd][o];
    ++store_.uiNrPvTasks[c_[1]];
    ++per_class_[cl];
}

// One rule-strength task a class over that class's memberships.
void BlockTasks::rule_strengths() {
    for (int cl = 0; cl < classes_; ++cl) {
        const int slot = next_slot(2);
        pelv_task& t = *tasks_[slot];
        set_task(t, functions_, slot, c_[2], b_.usRuleFunction, b_.fGateThreshold, nullptr);
        const int m = std::min(per_class_[cl], POLCLASS_TASK_INPUTS);
        t.uiPVsteerings[0] = 0;
        t.uiPVsteerings[1] = static_cast<std::uint16_t>(slot);
        t.uiPVsteerings[2] = b_.uiReferenceType;
        t.uiPVsteerings[3] = b_.uiGateInput;
        t.uiPVsteerings[4] = static_cast<std::uint16_t>(m);
        t.uiPVsteerings[5] = 0;
        // Two weights for each membership. Every class reads the same weight list from its start.
        t.uiPVsteerings[6] = static_cast<std::uint16_t>(2 * m);
        // The inverse of the order in memberships(): with N = 3, class 1 reads f1 + 1, f1 + 4 and
        // so on, one slot for each input.
        for (int j = 0; j < m; ++j) t.uiPVinputs[j] = static_cast<std::uint16_t>(f_[1] + cl + j * classes_);
        std::copy(b_.dRuleWeights, b_.dRuleWeights + std::min(2 * m, POLCLASS_RULE_WEIGHTS), t.dPVParams);
        // iAux[1] chooses what is published: 280 registers every class at its own slot, a class
        // number registers that class at index iAux[2], and N + 1 redirects the block's assignment
        // instead.
        std::uint8_t registered = b_.iAux[1] == 280 ? 1 : 0;
        if (b_.iAux[1] == cl) {
            t.uiPVsteerings[1] = static_cast<std::uint16_t>(b_.iAux[2]);
            registered = 1;
        }
        assign_result(registered, 0, b_.uiReferenceType, b_.uiGateInput, t.uiPVsteerings[1], c_[2],
                      static_cast<std::uint16_t>(slot), b_.fLowestValue, static_cast<std::uint16_t>(m),
                      t.uiPVinputs, links_, store_);
        ++store_.uiNrPvTasks[c_[2]];
    }
}

// The preference index over the rule strengths, at f2 + N, when the block
// has a preference function.
void BlockTasks::preference() {
    if (b_.usPreferenceFunction == 0) return;
    // Gives f2 + N only because rule_strengths() has already taken its N slots.
    const int slot = next_slot(2);
    pelv_task& t = *tasks_[slot];
    set_task(t, functions_, slot, c_[2], b_.usPreferenceFunction, b_.fGateThreshold, nullptr);
    // The result goes to index 112, which can be registered once, so only one block of a
    // configuration can have a preference function. The 2 counts the integer parameters set below,
    // and there are no double parameters.
    const std::uint16_t st[7] = {
        0, 112, b_.uiReferenceType, b_.uiGateInput, static_cast<std::uint16_t>(classes_), 2, 0};
    std::copy(st, st + 7, t.uiPVsteerings);
    t.iPVParams[0] = b_.iAux[3];
    t.iPVParams[1] = b_.iAux[4];
    rule_inputs(t);
    assign_result(1, 0, b_.uiReferenceType, b_.uiGateInput, 112, c_[2], static_cast<std::uint16_t>(slot),
                  b_.fLowestValue, static_cast<std::uint16_t>(classes_), t.uiPVinputs, links_, store_);
    ++store_.uiNrPvTasks[c_[2]];
}

// The assignment of a class code from the rule strengths, and where the
// block's classes lie in the combined result.
int BlockTasks::assignment() {
    const int N = classes_;
    const int slot = next_slot(3);
    pelv_task& t = *tasks_[slot];
    set_task(t, functions_, slot, c_[3], b_.usAssignFunction, b_.fGateThreshold, nullptr);
    t.uiMaxNonMeteo = b_.uiMaxNonMeteo;
    const int codes = std::min<int>(b_.usNrClassCodes, POLCLASS_MAX_CLASSES);
    const std::uint16_t st[7] = {0,
                                 b_.uiResultType,
                                 b_.uiReferenceType,
                                 b_.uiGateInput,
                                 static_cast<std::uint16_t>(N),
                                 static_cast<std::uint16_t>(codes),
                                 static_cast<std::uint16_t>(N)};
    std::copy(st, st + 7, t.uiPVsteerings);
    if (b_.iAux[1] == N + 1) t.uiPVsteerings[1] = static_cast<std::uint16_t>(b_.iAux[2]);
    rule_inputs(t);
    for (int i = 0; i < codes; ++i) t.iPVParams[i] = b_.usClassCodes[i];
    // Overwrites the first codes, so it must follow the copy above. Codes 5, 6, 7, 8 with
    // uiMaxNonMeteo 2 and ID 1 become 1, 1, 7, 8.
    for (int i = 0; i < std::min<int>(b_.uiMaxNonMeteo, codes); ++i) t.iPVParams[i] = b_.uiNonMeteoID;
    std::copy(b_.dMinRS, b_.dMinRS + N, t.dPVParams);
    const int r = assign_result(1, b_.usResultGroup, b_.uiReferenceType, b_.uiGateInput, t.uiPVsteerings[1],
                                c_[3], static_cast<std::uint16_t>(slot), b_.fLowestValue,
                                static_cast<std::uint16_t>(N), t.uiPVinputs, links_, store_);
    ++store_.uiNrPvTasks[c_[3]];
    // With a negative ID or a group beyond the list, the group keeps the entry with class type 255
    // that prepare_run_tasks put there.
    if (b_.iClassifierID >= 0 && b_.usResultGroup < CLASS_LIST_ENTRIES) {
        enum_convert& e = store_.ClassifierSlots[b_.usResultGroup];
        e.class_type = static_cast<std::uint8_t>(b_.iClassifierID);
        e.first_bit = b_.usResultFirstBit;
        e.bit_count = b_.usResultBits;
    }
    return r;
}

} // namespace

int prepare_classifier(const fuzzy_method_setup& b, const pelv_links& links, pelv_task* const* tasks,
                       pelv_task_function* functions) {
    // The caller must have checked pStore; both the C entry and prepare_run_tasks do so.
    pelv_store& store = *links.pStore;
    // A block without inputs gets a message but counts as success, so it does not stop the other
    // blocks.
    if (b.usNrInputs == 0) {
        std::printf("PelvPrepareClassifier: configuration missing.\n");
        return 1;
    }
    for (int i = 0; i < 4; ++i) store.uiFirstTaskSlot[b.usCathegories[i]] = b.uiFirstTaskSlots[i];
    BlockTasks block(b, links, tasks, functions);
    // The steps depend on this order: rule strengths need the membership counts, and the
    // preference and assignment read the rule strength slots.
    if (!block.derived_inputs() || !block.memberships()) return 0;
    block.rule_strengths();
    block.preference();
    return block.assignment();
}

int prepare_run_tasks(pelv_links& links) {
    if (!loaded(&links)) return 0;
    pelv_store& store = *links.pStore;
    store.ucNrOutputs = 0;
    std::memset(store.Outputs, 0, sizeof store.Outputs);
    std::memset(&store.InputTypeMask, 0, sizeof store.InputTypeMask);
    // Must be set before the first assign_result, which marks types through this pointer.
    links.pInputTypeMask = &store.InputTypeMask;
    std::memset(store.uiNrPvTasks, 0, sizeof store.uiNrPvTasks);
    std::memset(store.Tasks, 0, sizeof store.Tasks);
    // A slot offset of an earlier configuration must not redirect this one's inputs.
    std::memset(store.uiInputSlotOffset, 0, sizeof store.uiInputSlotOffset);
    // Every slot gets the function for code 0, so none keeps a function of an earlier
    // configuration.
    for (int s = 0; s < POLCLASS_NR_SLOTS; ++s) links.pTaskFunctions[s] = task_function(0, nullptr);
    for (enum_convert& e : store.ClassifierSlots) e = {255, 0, 0, 0};
    // 89 lies above the highest markable type and 0 below the lowest, so the first marked type
    // sets both bounds.
    store.uiLowestInputType = 89;
    store.uiInputTypeEnd = 0;

    polclass_setup* s = links.pSetup;
    // Comes before the blocks because their assignments read the groups, first bits and result
    // types set here. Its own failure needs no test, as prepare_quality then returns 0 too.
    int r = prepare_combined(links);
    const int q = prepare_quality(links);
    // A block that is switched off counts as ready. One that is wanted but has no setup, or meets
    // a cConfState other than 'W', does not.
    auto block = [&](std::uint8_t run, const fuzzy_method_setup* b, bool always) {
        if (!always && run == 0) return 1;
        if (b == nullptr || store.cConfState != 'W') return 0;
        return prepare_classifier(*b, links, links.pTasks, links.pTaskFunctions);
    };
    bool ready = s != nullptr && q == 1;
    if (s != nullptr) {
        // The call stands before "&& ready" so that it is made even after an earlier failure; the
        // other way round it would be skipped.
        ready = block(1, s->pPreClassifier, true) == 1 && ready;
        ready = block(s->bRunMeteoClassifiers, s->pMeteoClassifier, false) == 1 && ready;
        ready = block(s->bRunPrecipClassifier, s->pPrecipClassifier, false) == 1 && ready;
        ready = block(s->bRunCellClassifier, s->pCellClassifier, false) == 1 && ready;
        ready = block(s->bRunMeltClassifier, s->pMeltClassifier, false) == 1 && ready;
    }
    // A value of 9 asks for the listing, and its result replaces the value returned on success.
    if (store.ucTaskListing == 9) r = list_tasks(-1, links);
    if (store.ucCurveDump == 9) r = dump_mbf(links);
    if (ready) {
        store.cConfState = 'V';
        // Makes the end exclusive: a highest type of 40 becomes 41. If no type was marked, the
        // range from 89 to 1 is empty.
        store.uiInputTypeEnd = static_cast<std::uint16_t>(store.uiInputTypeEnd + 1);
        return r;
    }
    // Withdraws the input types, so that a failed preparation asks for no data. 'U' replaces any
    // letter set in cConfState on the way, while cRunState and cInputState keep theirs.
    std::memset(&store.InputTypeMask, 0, sizeof store.InputTypeMask);
    store.uiLowestInputType = 89;
    store.uiInputTypeEnd = 0;
    store.cConfState = 'U';
    return 0;
}

} // namespace zarn::polclass::detail
