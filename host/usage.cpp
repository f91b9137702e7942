/*
 * Shapes CLI11's help and error texts into the program's own wording. setUsage() installs a
 * formatter that prints a fixed synopsis and lays the options out in two columns, and it stores
 * each option's argument text on the option itself. Both the formatter and usageError() read that
 * stored text back, so help and errors name an argument alike. An option missing from the argument
 * table falls back to CLI11's type name in the help and keeps CLI11's own message when its
 * argument is missing.
 */
#include "host/usage.h"

#include <memory>
#include <sstream>
#include <string_view>

namespace zqhost {
namespace {

constexpr size_t kWidth = 80;
constexpr size_t kColumn = 24;  // where the descriptions start

// The manual's SYNOPSIS.
constexpr const char* kSynopsis =
    "Usage: zqhost [--plugin PATH | --build 32|16] [--target FILE | --gdb HOST:PORT]\n"
    "              [--qmp PATH|HOST:PORT] [--ram FILE] [--break ADDR ...]\n"
    "              [--gdb-log FILE | --qmp-log FILE] [--symbols FILE[@BIAS] ...]\n"
    "              [--script FILE|- | -c COMMAND ...] [--snapshots DIR]\n"
    "              [--machine-log FILE] [--info]\n"
    "       zqhost --help | --version\n";

// Each option's argument as the synopsis names it; an option not listed shows CLI11's type.
struct Argument {
    std::string_view option;
    std::string_view text;
};

constexpr Argument kArguments[] = {
    {"--plugin", "PATH"},        {"--build", "32|16"},      {"--target", "FILE"},
    {"--gdb", "HOST:PORT"},      {"--script", "FILE|-"},    {"-c", "COMMAND"},
    {"--snapshots", "DIR"},      {"--machine-log", "FILE"}, {"--break", "ADDR"},
    {"--gdb-log", "FILE"},       {"--gdb-ram", "FILE"},     {"--ram", "FILE"},
    {"--qmp", "PATH|HOST:PORT"}, {"--qmp-log", "FILE"},     {"--symbols", "FILE[@BIAS]"},
};

// `words` filled into lines that start at `column` and end by kWidth.
std::string wrapped(const std::string& words, size_t column, size_t first) {
    std::string out;
    size_t at = first;
    std::istringstream in(words);
    std::string word;
    bool lineEmpty = true;
    while (in >> word) {
        // The 1 is the blank before the word: at position 70 a word of 9 ends at 80 and stays, one
        // of 10 moves to the next line. A word longer than a whole line is not split and runs past
        // the width.
        if (!lineEmpty && at + 1 + word.size() > kWidth) {
            out += "\n" + std::string(column, ' ');
            at = column;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        lineEmpty = false;
    }
    return out;
}

class Usage : public CLI::Formatter {
  public:
    std::string make_description(const CLI::App* app) const override {
        return app->get_description() + "\n\n";
    }
    std::string make_usage(const CLI::App*, std::string) const override { return kSynopsis; }
    std::string make_option_opts(const CLI::Option* opt) const override {
        // The text stored by setUsage() wins and already carries its " ..."; a type size of 0
        // marks a flag, which takes no argument.
        if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
        if (opt->get_type_size() == 0) return "";
        return " " + opt->get_type_name() + (opt->get_expected_max() > 1 ? " ..." : "");
    }
    std::string make_option(const CLI::Option* opt, bool positional) const override {
        std::string name = "  " + make_option_name(opt, positional) + make_option_opts(opt);
        std::string out = name;
        size_t at = name.size();
        // At least two blanks must separate name and description. A name of 22 characters, indent
        // included, still fits before column 24; one of 23 gets a line of its own. Resetting `at`
        // also keeps the unsigned subtraction below from wrapping round.
        if (at + 2 > kColumn) {
            out += "\n";
            at = 0;
        }
        out += std::string(kColumn - at, ' ');
        return out + wrapped(make_option_desc(opt), kColumn, kColumn) + "\n";
    }
};

}  // namespace

void setUsage(CLI::App& app) {
    app.formatter(std::make_shared<Usage>());
    // Runs over the options present now, so one added later would show CLI11's type instead. An
    // option that accepts several values gets the dots here, as in "ADDR ..." for --break.
    for (CLI::Option* opt : app.get_options()) {
        for (const auto& a : kArguments) {
            if (opt->check_name(std::string(a.option))) {
                bool many = opt->get_expected_max() > 1;
                opt->option_text(std::string(a.text) + (many ? " ..." : ""));
            }
        }
    }
}

std::string usageError(const CLI::App& app, const CLI::Error& e) {
    std::string what = e.what();
    // CLI11's words where the synopsis has better ones.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        // The option's name is what stands before the first colon; without a colon the whole
        // message is tried as a name, and if no option matches, CLI11's message stays.
        std::string name = what.substr(0, what.find(':'));
        for (const CLI::Option* opt : app.get_options())
            if (opt->check_name(name) && !opt->get_option_text().empty())
                what = name + " needs its " +
                       opt->get_option_text().substr(0, opt->get_option_text().find(" ..."));
    } else if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        // Takes the last word of CLI11's message, so with several unexpected arguments just one is
        // named. If there is no blank, npos + 1 wraps to 0 and the whole message is taken.
        std::string extra = what.substr(what.rfind(' ') + 1);
        what = extra.rfind('-', 0) == 0 ? "unknown option " + extra
                                        : "'" + extra + "' is no option: zqhost takes options only";
        // gdb's way of giving a command: -c here.
        if (extra == "-ex" || extra == "--ex" || extra == "-batch")
            what += extra == "-batch" ? " (gdb's -batch: a script or -c runs headless and ends)"
                                      : " (gdb's -ex is -c here: -c 'COMMAND')";
    }
    return "zqhost: " + what + "\nRun zqhost --help for the options.\n";
}

}  // namespace zqhost
