// The debug listings of a classifier instance in the temporary directory:
// the task listing "TST_tasks.log" and the membership dump
// "PvDumpFile.dat". The name is appended to ZARN_TEMP without a separator
// (the ZARN_* values end in a slash); a link at the path is not followed and
// a path that does not fit is refused, never cut.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/listings.hpp"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zarn::polclass::detail {

namespace {

// Writes two text files that show how a configured instance behaves. list_tasks walks the store's
// categories and prints each task's wiring and parameters with one test result; dump_mbf samples
// the membership tasks of five classifiers over an axis chosen by their first input index. Both
// run the instance's real task functions on synthetic data, so the task and function tables must
// be filled first. Each keeps its stream in links while the file is open, marks success with 8 in
// the store, and returns 1 even when the file cannot be opened.
constexpr std::size_t kListingDirMax = 345; // directory part of the task listing
constexpr std::size_t kDumpPathMax = 359;   // whole path of the dump
// Value indices a test vector may be addressed with (16-bit), and a margin
// for the assignment functions that read the classes after in[0].
constexpr std::size_t kTestVector = 0x10000 + 32;

std::string temp_dir() {
    const char* dir = std::getenv("ZARN_TEMP");
    return dir != nullptr ? dir : "/tmp/";
}

// Creates or truncates the file without following a link at its path.
std::FILE* open_listing(const std::string& path) {
    // O_NOFOLLOW covers only the last path component; links among the directories above it are
    // still followed.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    // A failed fdopen does not take over the descriptor, so it is closed here; after success
    // fclose closes it.
    if (f == nullptr) ::close(fd);
    return f;
}

// Numbers in the "C" notation whatever the process locale is.
class CNumbers {
public:
    // uselocale switches the calling thread only, so other threads keep their number format. If
    // newlocale fails, the current locale stays in force.
    CNumbers() : c_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))) {
        if (c_ != static_cast<locale_t>(0)) old_ = uselocale(c_);
    }
    ~CNumbers() {
        if (c_ == static_cast<locale_t>(0)) return;
        // The old locale must be back in force before c_ is freed, as a locale still in use may
        // not be freed.
        uselocale(old_);
        freelocale(c_);
    }
    // A copy would restore and free the same locale a second time.
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t c_;
    locale_t old_ = static_cast<locale_t>(0);
};

const char* const kSeparator = "========================================================================\n\n";

// The test result of a derived-input task on a falling synthetic ray.
float derived_test(const pelv_task& t, pelv_task_function f) {
    const int w = t.iPVParams[0];
    // The ray reaches the centre gate 2w of an offset too (10 gates in the
    // listing's own layout would be read past from w = 5 on).
    const long n = t.usFCTtype == 42 ? std::max(10L, 2L * w + 1) : 4L * w + 2;
    // Checked before the vectors are sized, since a negative w could give a negative length, and
    // the length must fit the 16-bit st[7]. For a task other than 42, w = 16383 gives 65534 gates
    // and passes; w = 16384 gives 65538 and yields 0.
    if (w < 0 || n > 0xFFFF) return 0.0f;
    std::vector<float> ray(static_cast<std::size_t>(n));
    std::vector<std::uint16_t> mask(static_cast<std::size_t>(n), 1);
    // With 10 gates the ray falls from 101 at gate 0 to 2 at gate 9.
    for (long k = 0; k < n; ++k) ray[k] = static_cast<float>((k - n) * (k - n) + 1);
    // The test works on a copy because the caller prints the task's own steerings and the instance
    // goes on using them.
    std::uint16_t st[POLCLASS_TASK_STEERINGS];
    std::copy(t.uiPVsteerings, t.uiPVsteerings + POLCLASS_TASK_STEERINGS, st);
    st[4] = static_cast<std::uint16_t>(2 * w);
    st[7] = static_cast<std::uint16_t>(n);
    return f(ray.data(), mask.data(), st, t.iPVParams, t.dPVParams);
}

// The test result of a classifier task: input i holds 0.1 i + 0.1.
float classifier_test(const pelv_task& t, pelv_task_function f, std::vector<float>& v) {
    // The vector is shared by all tasks of a listing, so it is cleared to keep one task's inputs
    // out of the next test.
    std::fill(v.begin(), v.end(), 0.0f);
    const int n = std::min<int>(t.uiPVsteerings[4], POLCLASS_TASK_INPUTS);
    for (int i = 0; i < n; ++i) v[t.uiPVinputs[i]] = 0.1f * static_cast<float>(i) + 0.1f;
    return f(v.data(), t.uiPVinputs, t.uiPVsteerings, t.iPVParams, t.dPVParams);
}

void list_task(std::FILE* out, const pelv_store& store, const pelv_task& t, pelv_task_function f, int index,
               int slot, std::vector<float>& v) {
    const std::uint16_t* st = t.uiPVsteerings;
    std::fprintf(out, "PVlistTasks: uiAcCt:%d uiAc:%d  pThisTask->uiPVinputs[0]:%d\n", index, slot,
                 t.uiPVinputs[0]);
    // A task whose first input index is 0 gets just the line above, and its function is not
    // called.
    if (t.uiPVinputs[0] == 0) return;
    std::fprintf(
        out,
        " uiNrInputs:%d pThisTask->usNrOutputs:%d uiNrIparams:%d uiNrDparams:%d pThisTask->usFCTtype:%d \n",
        st[4], t.usNrOutputs, st[5], st[6], t.usFCTtype);
    std::fprintf(out,
                 " pThisTask->uiMaxNonMeteo:%d pThisTask->fMaskThreshold:%f, pPvStore->fTempThreshold:%f "
                 "pThisTask->uiPVinputs: \n",
                 t.uiMaxNonMeteo, static_cast<double>(t.fMaskThreshold),
                 static_cast<double>(store.fTempThreshold));
    // The count printed above is the raw one; the loop stops at the array size, so a larger count
    // is not read past the end.
    for (int i = 0; i < std::min<int>(st[4], POLCLASS_TASK_INPUTS); ++i)
        std::fprintf(out, " %d", t.uiPVinputs[i]);
    std::fprintf(out, " \n PVoutput: %d", st[1]);
    std::fprintf(out, " \n pThisTask->uiPVsteerings:");
    for (int i = 0; i < POLCLASS_TASK_STEERINGS; ++i) std::fprintf(out, " %d", st[i]);
    std::fprintf(out, " \n pThisTask->iPVParams:");
    for (int i = 0; i < std::min<int>(st[5], POLCLASS_TASK_IPARAMS); ++i)
        std::fprintf(out, " %d", t.iPVParams[i]);
    std::fprintf(out, " \n pThisTask->dPVParams:");
    for (int i = 0; i < std::min<int>(st[6], POLCLASS_TASK_DPARAMS); ++i)
        std::fprintf(out, " %9.3e ", t.dPVParams[i]);
    float test;
    // Category 0 functions take a ray and its mask, the others a value vector and input indices,
    // through the same pointer type; the wrong test would hand them the wrong data.
    if (t.usCathegory == 0) {
        std::fprintf(out, "\n pThisTask->iPVParams[0]:%d pThisTask->dPVParams[0]:%f\n", t.iPVParams[0],
                     t.dPVParams[0]);
        test = derived_test(t, f);
    } else {
        test = classifier_test(t, f, v);
    }
    std::fprintf(out, " \n pThisTask->usCathegory:%d fTst:%f \n", t.usCathegory, static_cast<double>(test));
}

struct Axis {
    const char* label = "X=VAL %7.2f Class %4d";
    float a_lo = 0, a_hi = 1; // the one input, or the printed second input
    float b_lo = 0, b_hi = 1; // the swept first input of a 2-D membership
};

// The axis of a task's first input index; false when it has no row.
bool axis_of(int index, bool one_input, bool preclassifier, Axis& a) {
    // An index without a row leaves a as it was, so the caller's axis carries over from an earlier
    // task.
    switch (index) {
    case 1:
    case 2:
    case 8:
    case 9:
        a = one_input ? Axis{"X=DBZ %7.2f Class %4d", -15, 85, 0, 1}
                      : Axis{"X=DBZ %7.2f Class %4d", -15, 10, -32, 85};
        return true;
    case 5:
    case 12:
    case 94:
    case 101:
        a = {"X=ZDR %7.2f Class %4d", -10, 78, -3, preclassifier ? 13.0f : 6.0f};
        return true;
    case 14:
    case 15:
        a = {"X=KDP %7.2f Class %4d", -10, 78, -1, 16};
        return true;
    case 16:
    case 24:
        a = {"X=KDP %7.2f Class %4d", 0, 180, -1, 1};
        return true;
    case 19:
    case 20:
    case 108:
        a = one_input ? Axis{"X=RHO %7.4f Class %4d", preclassifier ? 0.0f : 0.65f, 1, 0, 1}
                      : Axis{"X=RHO %7.4f Class %4d", 0, 40, 0, 1};
        return true;
    case 25:
    case 26:
    case 27:
    case 28:
        a = {"X=LDR %7.2f Class %4d", -37, -8, 0, 1};
        return true;
    case 91:
    case 98:
        a = {"X=ZTX %7.2f Class %4d", 0, 10, 0, 1};
        return true;
    case 105:
    case 113:
        a = {"X=PTX %7.2f Class %4d", 0, 100, 0, 1};
        return true;
    case 121:
    case 123:
    case 128:
        a = {"X=HGT %7.2f Class %4d", -1, 10, 2.5f, 2.5f};
        return true;
    default:
        return false;
    }
}

void dump_task(std::FILE* out, const pelv_task& t, pelv_task_function f, const Axis& axis,
               std::vector<float>& v) {
    const std::uint16_t* in = t.uiPVinputs;
    const int cls = t.iPVParams[0] & 0xFF;
    // A task starting with input 121 counts as one-dimensional even with more inputs; those keep
    // the values set by reset, 2.5 for index 128 and 0 for the others.
    const bool one_d = t.uiPVsteerings[4] == 1 || in[0] == 121;
    auto reset = [&] {
        std::fill(v.begin(), v.end(), 0.0f);
        v[128] = 2.5f;
        v[123] = 0.0f;
    };
    auto mu = [&] { return f(v.data(), in, t.uiPVsteerings, t.iPVParams, t.dPVParams); };
    auto label = [&](float x) { std::fprintf(out, axis.label, static_cast<double>(x), cls); };
    constexpr int kSamples = 440;
    for (int i = 0; i < kSamples; i += one_d ? 1 : 10) {
        // The upper end is not reached: from -15 to 85 the step is about 0.227 and the last of 440
        // samples lies near 84.77. Two-input tasks print every tenth position, 44 rows.
        const float x = axis.a_lo + static_cast<float>(i) * (axis.a_hi - axis.a_lo) / kSamples;
        reset();
        if (one_d) {
            v[in[0]] = x;
            const float m = mu();
            label(x);
            std::fprintf(out, " %10.3f \n", static_cast<double>(m));
            continue;
        }
        v[in[1]] = x;
        float lower = axis.b_lo, upper = axis.b_hi, top = axis.b_lo;
        for (int k = 0; k < kSamples; ++k) {
            const float y = axis.b_lo + static_cast<float>(k) * (axis.b_hi - axis.b_lo) / kSamples;
            v[in[0]] = y;
            const float m = mu();
            // top holds the highest membership so far. On a rise through 0.2, 0.4, 0.6 and 1,
            // lower stops at the sample with 0.4; on a fall through 0.8, 0.6 and 0.3, upper stops
            // at the one with 0.6. A jump past 0.5 takes its first sample instead, and a function
            // that stays 0 leaves the whole range.
            if ((m < 0.5f || lower == axis.b_lo) && m > top) lower = y;
            if ((m > 0.5f || upper == axis.b_hi) && m < top) upper = y;
            top = std::max(top, m);
        }
        label(x);
        std::fprintf(out, " %12.3e %12.3e \n", static_cast<double>(lower), static_cast<double>(upper));
    }
}

} // namespace

int list_tasks(std::int8_t identifier, pelv_links& links) {
    pelv_store& store = *links.pStore;
    const std::string dir = temp_dir();
    const std::string path = dir + "TST_tasks.log";
    // The limit applies to the directory part alone here, but to the whole path in dump_mbf.
    std::FILE* out = dir.size() <= kListingDirMax ? open_listing(path) : nullptr;
    if (out == nullptr) {
        std::printf("PVlistTasks: error: Can not open log file: '%s'\n", path.c_str());
        return 1;
    }
    links.pTaskListFile = out;
    const CNumbers c_numbers;
    std::vector<float> v(kTestVector);
    std::fputs(kSeparator, out);
    for (int c = 0; c < POLCLASS_CATEGORIES; ++c) {
        std::fprintf(out,
                     "PVlistTasks(%d): starts listing cathegory usCt:%d:  pPvStore->uiNrPvTasks[usCt]:%d\n",
                     identifier, c, store.uiNrPvTasks[c]);
        for (int t = 0; t < store.uiNrPvTasks[c]; ++t) {
            const int slot = store.uiFirstTaskSlot[c] + t;
            if (slot >= POLCLASS_NR_SLOTS) break;
            list_task(out, store, *links.pTasks[slot], links.pTaskFunctions[slot], t, slot, v);
        }
    }
    std::fprintf(out, "PVlistTasks(%d) complete.\n", identifier);
    std::fputs(kSeparator, out);
    // A null argument flushes every open output stream of the process, not just this listing.
    std::fflush(nullptr);
    std::fclose(out);
    // Cleared after fclose so that links does not keep a pointer to a closed stream.
    links.pTaskListFile = nullptr;
    store.ucTaskListing = 8;
    return 1;
}

int dump_mbf(pelv_links& links) {
    pelv_store& store = *links.pStore;
    const std::string path = temp_dir() + "PvDumpFile.dat";
    std::FILE* out = path.size() <= kDumpPathMax ? open_listing(path) : nullptr;
    if (out == nullptr) return 1;
    links.pCurveDumpFile = out;
    const CNumbers c_numbers;
    std::vector<float> v(kTestVector);
    // The first slots are fixed numbers here, whereas list_tasks reads uiFirstTaskSlot from the
    // store; a change of the slot layout has to be repeated in this table.
    const struct {
        int category;
        int first;
    } classifiers[] = {{1, 178}, {4, 198}, {7, 250}, {10, 276}, {13, 283}};
    Axis axis;
    for (const auto& cl : classifiers) {
        for (int t = 0; t < store.uiNrPvTasks[cl.category] && cl.first + t < POLCLASS_NR_SLOTS; ++t) {
            const pelv_task& task = *links.pTasks[cl.first + t];
            const bool one_input = task.uiPVsteerings[4] <= 1;
            // The axis is set before the skip below, so even a task that is not dumped can
            // determine the axis of a following task without a row.
            axis_of(task.uiPVinputs[0], one_input, cl.category == 1, axis);
            if (task.uiPVsteerings[0] < 1 || task.uiPVsteerings[0] > 88) continue;
            dump_task(out, task, links.pTaskFunctions[cl.first + t], axis, v);
        }
    }
    std::fflush(nullptr);
    std::fclose(out);
    links.pCurveDumpFile = nullptr;
    store.ucCurveDump = 8;
    return 1;
}

} // namespace zarn::polclass::detail
