// The classifier's configuration update: "pelvane.conf" is read, tested and
// compiled only when its modification time or size changed, and the
// obsolete "polclass.conf" is converted into it once.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "engine/update.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "detail/conf_file.hpp"
#include "detail/messages.hpp"
#include "engine/prepare.hpp"

namespace zarn::polclass::detail {

namespace {

// Brings a changed configuration file into a running classifier. update_conf looks up the file,
// lets convert_configuration create it from the obsolete one if the lookup fails, and compares
// time and size with the store. A changed file is loaded and checked by retrieve_configuration and
// then handed to prepare_run_tasks. The state letters guard the order: nothing starts unless the
// run state is 'Y', 'X' permits the reading, and 'W' follows it. The parsed setup is owned by the
// links and freed before update_conf returns.
constexpr std::uint32_t kNoticeFlag = 0x80000;

void letters(pelv_store& store, char run, char conf, char input) {
    store.cRunState = run;
    store.cConfState = conf;
    store.cInputState = input;
}

void switch_off(pelv_store& store) {
    letters(store, 'c', 'c', 'c');
}

// The directory with a separator before the file name, so that a
// ZARN_CONFIG without its trailing "/" still names the file the engine reads.
std::string join(const char* dir, const char* file) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + file;
}

// The modification time in whole seconds, as the store records it.
std::int64_t modification_time(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtime);
}

// Frees the setup on every way out of the scope. The pointer is read from the links at that time,
// so a setup replaced within the scope is the one released, and the null left behind makes a later
// delete harmless.
struct SetupRelease {
    pelv_links& links;
    ~SetupRelease() {
        delete links.pSetup;
        links.pSetup = nullptr;
    }
};

} // namespace

int retrieve_configuration(const polclass_command_line& cmd, const struct stat& st, pelv_links& links) {
    if (links.pStore == nullptr || links.pSetup == nullptr || links.pStore->cConfState != 'X') return 0;
    pelv_store& store = *links.pStore;
    if (load(*links.pSetup, cmd) != 1) {
        letters(store, '\n', 'W', '\n');
        return 0;
    }
    // Time and size are recorded before the check, so an unchanged file that fails it is not
    // parsed again; a failed load leaves the earlier record as it was.
    store.tConfFileTime = modification_time(st);
    store.lConfFileSize = static_cast<std::int64_t>(st.st_size);
    store.cConfState = 'W';
    switch (check(*links.pSetup, cmd, &store.ucCheckDetail)) {
    case 1:
    case 3:
        return 1;
    case 2:
        store.ucTaskListing = 9;
        store.ucCurveDump = 9;
        return 2;
    default:
        letters(store, '\n', 'W', '\n');
        return 0;
    }
}

// Returns 1 once the new file is saved, even if the obsolete one cannot be deleted. The other
// outcomes return 0, and those after the entry test also switch all three state letters to 'c'.
int convert_configuration(const polclass_command_line& cmd, pelv_links& links) {
    if (links.pStore == nullptr || links.pStore->cRunState != 'Y') return 0;
    pelv_store& store = *links.pStore;
    polclass_command_line obsolete = cmd;
    obsolete.bObsoleteFile = 1;
    polclass_command_line target = cmd;
    // The melting-layer product mode reads no file; the obsolete content must
    // be read and saved as the ordinary configuration, not replaced by defaults.
    if (cmd.ucMode == 5) obsolete.ucMode = target.ucMode = 0;
    obsolete.bLoadFile = target.bLoadFile = 1;
    char obsoleteFile[POLCLASS_DIR_SIZE];
    char dir[POLCLASS_DIR_SIZE];
    char file[POLCLASS_DIR_SIZE];
    if (construct_names(obsolete, nullptr, obsoleteFile, dir) != 1 ||
        construct_names(cmd, nullptr, file, nullptr) != 1) {
        switch_off(store);
        return 0;
    }
    const std::string obsoletePath = join(dir, obsoleteFile);
    struct stat st {};
    if (::stat(obsoletePath.c_str(), &st) != 0) {
        qor_signal(msg::kConfReadFailed);
        switch_off(store);
        return 0;
    }
    int r = 0;
    {
        SetupRelease release{links};
        delete links.pSetup;
        links.pSetup = new (std::nothrow) polclass_setup{};
        if (links.pSetup != nullptr) {
            r = load(*links.pSetup, obsolete);
            if (r == 1) r = save(*links.pSetup, target, nullptr) == MESSAGE_SUCCESS ? 1 : 0;
        }
    }
    if (r != 1) {
        qor_signal(msg::kConvertFailed);
        switch_off(store);
        return 0;
    }
    // Both deletions wait for the successful save, so a failed conversion keeps its source. The
    // result for the template copy is ignored, and an obsolete file that is already gone counts as
    // removed.
    std::remove(join(dir, (std::string("../config_template/") + obsoleteFile).c_str()).c_str());
    if (std::remove(obsoletePath.c_str()) == 0 || errno == ENOENT)
        qor_signal(msg::kObsoleteRemoved);
    else
        qor_signal_va(msg::kRemoveObsoleteFailed, 1, errno);
    return 1;
}

int update_conf(int mode, pelv_links& links, float wavelength) {
    if (links.pStore == nullptr || links.pStore->cRunState != 'Y') return 0;
    pelv_store& store = *links.pStore;
    polclass_command_line cmd{};
    cmd.bLoadFile = 1;
    cmd.ucMode = static_cast<std::uint8_t>(mode & 0xFF);
    // A wavelength of 10 selects band 1 and the S-band notice, one of 5.3 band 0 and the C-band
    // notice.
    cmd.uiBand = wavelength > 7.5f ? 1 : 0;
    char dir[POLCLASS_DIR_SIZE];
    char file[POLCLASS_DIR_SIZE];
    if (construct_names(cmd, nullptr, file, dir) != 1) {
        switch_off(store);
        return 0;
    }
    const std::string path = join(dir, file);
    struct stat st {};
    // The second lookup is needed after a conversion, because st must describe the file just
    // written.
    if (::stat(path.c_str(), &st) != 0 &&
        (convert_configuration(cmd, links) != 1 || ::stat(path.c_str(), &st) != 0)) {
        qor_signal(msg::kConfReadFailed);
        switch_off(store);
        return 0;
    }
    if (modification_time(st) == store.tConfFileTime &&
        static_cast<std::int64_t>(st.st_size) == store.lConfFileSize) {
        // An unchanged file is good only if its state had reached 'V'. Otherwise the run state
        // leaves 'Y' as well, and further calls return at once.
        if (store.cConfState == 'V') return 1;
        letters(store, '\n', '\n', '\n');
        return 0;
    }
    // Must precede retrieve_configuration, which returns 0 in any other state.
    store.cConfState = 'X';
    delete links.pSetup;
    links.pSetup = new (std::nothrow) polclass_setup{};
    if (links.pSetup == nullptr) return 0;
    SetupRelease release{links};
    if (retrieve_configuration(cmd, st, links) == 0) return 0;
    // The name is copied because the setup is freed on return, while the links' pConfName, once
    // wired, points at this array.
    std::memcpy(store.sActiveConfName, links.pSetup->sConfigurationName, sizeof store.sActiveConfName);
    store.sActiveConfName[sizeof store.sActiveConfName - 1] = '\0';
    const int r = prepare_run_tasks(links);
    if (r == 0) return 0;
    std::uint32_t& count = store.uiUpdateNoticeCount[cmd.uiBand == 1 ? 1 : 0];
    const message_code notice = cmd.uiBand == 1 ? msg::kUpdatedSband : msg::kUpdatedCband;
    // Each band reports six updates. The sixth raises the count to 6, so the muting message
    // follows in the same call and lifts it to 7, after which both tests fail.
    if (count < 6) {
        qor_signal_va(notice, kNoticeFlag);
        ++count;
    }
    if (count == 6) {
        qor_signal_va(msg::kMuted, kNoticeFlag);
        ++count;
    }
    return r;
}

} // namespace zarn::polclass::detail
