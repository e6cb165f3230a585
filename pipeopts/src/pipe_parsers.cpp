// input_pipe_parser and output_pipe_parser: one popt pass over the command
// line into a popt_command_line record.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "pipeopts.h"
#include "qorlog_stream.hpp"

namespace {

constexpr const char* kOtherArgsHelp = "[OPTIONS]* <port>";

// String values that popt hands over, freed on every way out. popt writes
// each new value over the pointer without freeing the one before, so a
// repeated option is taken (the earlier value freed) as popt returns it.
struct OptionText {
    char* value = nullptr;
    char* kept = nullptr;
    OptionText() = default;
    OptionText(const OptionText&) = delete;
    OptionText& operator=(const OptionText&) = delete;
    ~OptionText() { release(); }
    void take() {
        if (value != kept) std::free(kept);
        kept = value;
    }
    void release() {
        if (value != kept) std::free(value);
        std::free(kept);
        value = kept = nullptr;
    }
};

// The popt context of one call, freed on every way out (also before exit,
// so nothing is left behind).
class Context {
public:
    Context(int argc, char* argv[], const poptOption* table) {
        static const char* fallback[] = {"pipe", nullptr};
        const char** args = argv != nullptr ? const_cast<const char**>(argv) : fallback;
        con_ = poptGetContext(nullptr, argv != nullptr ? argc : 1, args, table, 0);
        poptSetOtherOptionHelp(con_, kOtherArgsHelp);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { release(); }
    poptContext get() const { return con_; }
    void release() {
        if (con_ != nullptr) con_ = poptFreeContext(con_);
    }

private:
    poptContext con_ = nullptr;
};

const char* lead_text(int code) {
    switch (code) {
    case POPT_ERROR_NOARG:
        return "Argument missing for an option.  The error is: ";
    case POPT_ERROR_BADOPT:
        return "An option's argument couldn't be parsed.  The error is: ";
    case POPT_ERROR_OPTSTOODEEP:
        return "Option aliasing nested too deeply.  The error is: ";
    case POPT_ERROR_BADQUOTE:
        return "Quotations do not match.  The error is: ";
    case POPT_ERROR_BADNUMBER:
        return "Option couldn't be converted to number.  The error is: ";
    case POPT_ERROR_OVERFLOW:
        return "A given number was too big or small.  The error is: ";
    default:
        return "There is no error with this error code.  The error is: ";
    }
}

void log_failure(poptContext con, int code) {
    std::string line = lead_text(code);
    line += poptStrerror(code);
    line += ".  The option causing this was: ";
    const char* bad = poptBadOption(con, 0);
    line += bad != nullptr ? bad : "";
    if (log_stream_g != nullptr) {
        log_stream_g->error() << line << '\n';
    } else {
        // No stream from the host: the failure must still be seen.
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Copies at most size - 1 characters and always terminates.
void copy_field(char* field, std::size_t size, const char* value) {
    std::memset(field, 0, size);
    if (value == nullptr) return;
    std::memcpy(field, value, strnlen(value, size - 1));
}

// Ends the process once the context and the texts popt handed over are
// freed, so that nothing is left behind.
[[noreturn]] void leave(Context& ctx, std::initializer_list<OptionText*> texts) {
    ctx.release();
    for (OptionText* t : texts) t->release();
    std::exit(1);
}

// Steps shared by both parsers: usage with no option, one popt pass, the
// failure line, the version request. Returns only when the values are to be
// stored.
void run_popt(Context& ctx, int argc, const int& version, std::initializer_list<OptionText*> texts) {
    if (argc < 2) {
        poptPrintUsage(ctx.get(), stderr, 0);
        leave(ctx, texts);
    }
    // The text options have the values 1, 2, ... (their place in `texts`),
    // so popt returns after each of them; every other entry has the value 0.
    // popt stops at the end (-1) or at the first failure; a failure never
    // leaves the rest of the line unread behind a success.
    int rc = 0;
    while ((rc = poptGetNextOpt(ctx.get())) > 0) {
        if (static_cast<std::size_t>(rc) <= texts.size()) texts.begin()[rc - 1]->take();
    }
    if (rc < -1) {
        log_failure(ctx.get(), rc);
        leave(ctx, texts);
    }
    if (version != 0) {
        std::printf("version=%s%s%s\n", "10.1", ".0", "-rc~~vesk3");
        leave(ctx, texts);
    }
}

[[noreturn]] void no_record(const char* parser) {
    std::fprintf(stderr, "%s: no command-line record given\n", parser);
    std::exit(1);
}

} // namespace

extern "C" int input_pipe_parser(int argc, char* argv[], popt_command_line* cmd) {
    if (cmd == nullptr) no_record("input_pipe_parser");
    cmd->rerun = 0;

    OptionText ip, in_file, op, co, to, filename;
    int version = 0;
    int rerun = 0;
    const poptOption table[] = {
        {"ip", 'i', POPT_ARG_STRING, &ip.value, 1, "full path to input file", nullptr},
        {"if", '\0', POPT_ARG_STRING, &in_file.value, 2, "depricated input file name", nullptr},
        {"op", 'o', POPT_ARG_STRING, &op.value, 3, "full path to output file", nullptr},
        {"co", '\0', POPT_ARG_STRING, &co.value, 4,
         "full path to config file - Not implemented for all pipes yet", nullptr},
        {"to", '\0', POPT_ARG_STRING, &to.value, 5, "full path to table directory - Only used for BUFR",
         nullptr},
        {"version", 'v', POPT_ARG_NONE, &version, 0, nullptr, nullptr},
        {"device", 'd', POPT_ARG_INT, &cmd->device, 0, nullptr, nullptr},
        {"filename", 'f', POPT_ARG_STRING, &filename.value, 6, nullptr, nullptr},
        {"rerun", 'r', POPT_ARG_NONE, &rerun, 0, nullptr, nullptr},
        POPT_AUTOHELP POPT_TABLEEND};

    Context ctx(argc, argv, table);
    run_popt(ctx, argc, version, {&ip, &in_file, &op, &co, &to, &filename});

    copy_field(cmd->input_path, sizeof cmd->input_path, ip.value);
    copy_field(cmd->output_path, sizeof cmd->output_path, op.value);
    copy_field(cmd->config_path, sizeof cmd->config_path, co.value);
    copy_field(cmd->table_dir, sizeof cmd->table_dir, to.value);
    if (rerun != 0) cmd->rerun = 1;
    return 0;
}

extern "C" int output_pipe_parser(int argc, char* argv[], popt_command_line* cmd) {
    if (cmd == nullptr) no_record("output_pipe_parser");
    std::memset(cmd, 0, sizeof *cmd);

    OptionText ip, in_file, op, co, to, seams;
    int version = 0;
    int rerun = 0;
    const poptOption table[] = {
        {"ip", 'i', POPT_ARG_STRING, &ip.value, 1, "full path to input file", nullptr},
        {"if", '\0', POPT_ARG_STRING, &in_file.value, 2, "depricated input file name", nullptr},
        {"op", 'o', POPT_ARG_STRING, &op.value, 3, "full path to output file", nullptr},
        {"co", '\0', POPT_ARG_STRING, &co.value, 4,
         "full path to config file - Not implemented for all pipes yet", nullptr},
        {"to", '\0', POPT_ARG_STRING, &to.value, 5, "full path to table directory - Only used for BUFR",
         nullptr},
        {"seq", '\0', POPT_ARG_INT, &cmd->sequence, 0, "sequence number (used for reprocessing)", nullptr},
        {"version", 'v', POPT_ARG_NONE, &version, 0, nullptr, nullptr},
        {"device", 'd', POPT_ARG_INT, &cmd->device, 0, nullptr, nullptr},
        {"rerun", 'r', POPT_ARG_NONE, &rerun, 0, nullptr, nullptr},
        {"seams", 's', POPT_ARG_STRING, &seams.value, 6, "colon (:) separates list of seams", nullptr},
        {"colors", 'c', POPT_ARG_INT, &cmd->colors, 0, "number of colors", nullptr},
        POPT_AUTOHELP POPT_TABLEEND};

    Context ctx(argc, argv, table);
    run_popt(ctx, argc, version, {&ip, &in_file, &op, &co, &to, &seams});

    copy_field(cmd->input_path, sizeof cmd->input_path, ip.value);
    copy_field(cmd->output_path, sizeof cmd->output_path, op.value);
    copy_field(cmd->seams, sizeof cmd->seams, seams.value);
    return 0;
}
