// The classifier configuration file "pelvane.conf": its names, and the
// load, save and check of a whole configuration through the setup engine.
//
//   ZARN_CONFIG = "/srv/cfg/"  ->  /srv/cfg//pelvane.conf   (the engine joins with "/")
//   ZARN_CONFIG = "cfg/"       ->  ./cfg//pelvane.conf      (relative: a directory, not a variable name)
// SPDX-License-Identifier: LicenseRef-Ostrane
#include "detail/conf_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "detail/messages.hpp"
#include "setup_files.h"

namespace zarn::polclass::detail {

namespace {

constexpr std::size_t kConfigMax = 336; // characters of ZARN_CONFIG
constexpr std::size_t kPathMax = POLCLASS_DIR_SIZE - 1;
constexpr const char* kDefaultDirectory = "/etc/ostrane/zarnsnb/";
constexpr const char* kVersion = "10.1";
constexpr const char* kRevision = ".0";
constexpr const char* kPolclassRevision = "16";

void put_text(char* field, std::size_t size, const char* text) {
    std::memset(field, 0, size);
    std::strncpy(field, text, size - 1);
}

} // namespace

lim_limits_fn limits_of(const polclass_command_line& cmd) {
    return cmd.uiBand == 1 ? polclass_limits_S : polclass_limits_C;
}

int construct_names(const polclass_command_line& cmd, char* conf, char* file, char* dir) {
    if (dir != nullptr) {
        std::memset(dir, 0, POLCLASS_DIR_SIZE);
        const char* value = std::getenv("ZARN_CONFIG");
        if (value != nullptr && std::strlen(value) > kConfigMax) {
            if (cmd.bQuiet == 0) qor_signal_va(msg::kNamesFailed, 1, static_cast<int>(std::strlen(value)));
            return 0;
        }
        if (value == nullptr) {
            qor_signal_va(msg::kEnvNotSet, 1, "ZARN_CONFIG");
            value = kDefaultDirectory;
        }
        std::strcpy(dir, value);
    }
    if (file != nullptr)
        put_text(file, POLCLASS_DIR_SIZE, cmd.bObsoleteFile != 0 ? "polclass.conf" : "pelvane.conf");
    if (conf != nullptr) put_text(conf, POLCLASS_NAME_SIZE, cmd.ucMode == 5 ? "MLHGT" : "pelvane");
    return 1;
}

int load(polclass_setup& setup, const polclass_command_line& cmd) {
    std::memset(&setup, 0, sizeof setup);
    char conf[POLCLASS_NAME_SIZE];
    char file[POLCLASS_DIR_SIZE];
    construct_names(cmd, conf, file, nullptr);
    const lim_limits_fn limits = limits_of(cmd);
    // The top names never visit the melting-layer block in op 2: its
    // defaults come from "MLHGT" first, so that a file which switches the
    // block on without listing its items still gets usable widths.
    int result = limits("MLHGT", &setup, LIM_SET_DEFAULT, nullptr) == MESSAGE_SUCCESS &&
                 limits(conf, &setup, LIM_SET_DEFAULT, nullptr) == MESSAGE_SUCCESS;
    if (result == 0) qor_signal(msg::kDefaultsFailed);
    if (cmd.bLoadFile == 0 || cmd.ucMode == 5) return result;
    if (lim_loadFile(file, "polclass", &setup, limits) == MESSAGE_SUCCESS) {
        result = 1;
    } else {
        qor_signal(cmd.bRepair != 0 ? msg::kLoadRepairing : msg::kLoadFailed);
        result = 0;
    }
    if (cmd.bRepair == 0) return result;
    if (limits(conf, &setup, LIM_REPAIR, stderr) == MESSAGE_SUCCESS) return 1;
    qor_signal(msg::kRepairFailed);
    return 0;
}

message_code save(polclass_setup& setup, const polclass_command_line& cmd, const char* path) {
    char file[POLCLASS_DIR_SIZE];
    char dir[POLCLASS_DIR_SIZE];
    const int named = construct_names(cmd, setup.sConfigurationName, file, dir);
    if (path != nullptr && std::strlen(path) > kPathMax)
        return errno_to_message_va(ENAMETOOLONG, 1, "%s", "SavePolclassSetup()");
    if (named == 0) return 0;
    put_text(setup.sVersion, sizeof setup.sVersion, kVersion);
    put_text(setup.sRevision, sizeof setup.sRevision, kRevision);
    put_text(setup.sPolclassRevision, sizeof setup.sPolclassRevision, kPolclassRevision);
    if (path != nullptr) return lim_savePath(path, "polclass", &setup, limits_of(cmd));
    // The engine reads a directory that is not empty and starts with neither
    // "/" nor "." as the name of a variable; a relative ZARN_CONFIG is a
    // directory all the same.
    std::string directory = dir;
    if (!directory.empty() && directory[0] != '/' && directory[0] != '.') directory = "./" + directory;
    return lim_saveFileDir(directory.c_str(), file, "polclass", &setup, limits_of(cmd));
}

int check(polclass_setup& setup, const polclass_command_line& cmd, std::uint8_t* detail) {
    const lim_limits_fn limits = limits_of(cmd);
    if (limits("pelvane", &setup, LIM_TEST, stdout) != MESSAGE_SUCCESS) {
        qor_signal(msg::kCheckFailed);
        if (detail != nullptr) *detail = 1;
        return 0;
    }
    const bool match = std::strncmp(setup.sVersion, kVersion, 4) == 0 &&
                       std::strncmp(setup.sRevision, kRevision, sizeof setup.sRevision) == 0 &&
                       std::strncmp(setup.sPolclassRevision, kPolclassRevision, 2) == 0;
    int result;
    message_code notice;
    if (match) {
        result = setup.sConfigurationName[10] == '*' ? 2 : 1;
        if (cmd.bLoadFile != 0 || cmd.bRepair == 0) return result;
        notice = msg::kGenerated;
    } else {
        if (cmd.bRepair != 0) {
            // The record's texts need not end within their fields.
            const std::string version(setup.sVersion, strnlen(setup.sVersion, sizeof setup.sVersion));
            const std::string revision(setup.sRevision, strnlen(setup.sRevision, sizeof setup.sRevision));
            const std::string polclass(setup.sPolclassRevision,
                                       strnlen(setup.sPolclassRevision, sizeof setup.sPolclassRevision));
            qor_signal_va(msg::kVersionMismatch, 3, version.c_str(), revision.c_str(), polclass.c_str());
        }
        result = 3;
        if (cmd.bRepair == 0) return 3;
        notice = msg::kUpgraded;
    }
    if (save(setup, cmd, nullptr) != MESSAGE_SUCCESS) {
        if (detail != nullptr) *detail = 0;
        return 0;
    }
    if (cmd.bQuiet == 0) qor_signal(notice);
    return result;
}

} // namespace zarn::polclass::detail
