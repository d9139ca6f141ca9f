// SPDX-License-Identifier: BSD-2-Clause
// diamond2: encrypts and decrypts files and streams of any size with the library, and runs
// its known answers. The command line is parsed here; the work is in cipherRun and selfTest,
// and the process starts in processPosix.cpp or processWindows.cpp.
#include <CLI/CLI.hpp>

#include <new>
#include <string>

#include "cipherRun.h"
#include "diamond2.h"
#include "failure.h"
#include "interruption.h"
#include "process.h"
#include "secretMemory.h"
#include "selfTest.h"

namespace {

constexpr const char* kNotes = R"(Key sources (the key is never taken from the command line, where others can read it):
  --key-file PATH  the file's bytes, exactly as they are (a final newline counts), up to 1 MiB;
                   a final newline and a file that others may read are warned of
  --key-env NAME   the value of the environment variable NAME, wiped from it once read
  neither          asked for on the terminal without echo (twice when encrypting)
  A key shorter than 5 bytes is refused.

Cipher modes: --mode 1 is 16-byte blocks and 15 rounds (the default), 3 is 16-byte blocks
and 8 rounds, 0 or 2 is 8-byte blocks and 15 rounds, 4 is 8-byte blocks and 8 rounds; any
other odd positive mode acts as 3, any other mode as 4. --block and --rounds pick the same.
Decrypt with the key and cipher mode that encrypted: neither is recorded, and a wrong one
is not detected (it gives wrong bytes of the right length).

Output: an existing file is replaced only with --force. The data goes to a new file beside
the output, readable by its owner only while it is written, which is renamed over the
output at the end, so a failure leaves no partial output and an old output untouched; a
link is followed, and stays. The output keeps the permission bits of the file it replaces,
or takes those of the input file. Standard output, devices and pipes are written in place:
what went out before a failure stays out. Input is never read from a terminal, nor
ciphertext written to one. No core dump is made, and the key schedule and the chunks are
locked out of swap where the limit on locked memory allows. A progress bar shows on
standard error when it is a terminal and the input is a file larger than 4 MiB.
Success prints nothing.)";

constexpr const char* kExamples = R"(Examples:
  diamond2 encrypt --key-file my.key -o report.pdf.d2 report.pdf
  diamond2 decrypt --key-file my.key -o report.pdf --force report.pdf.d2
  tar -c docs | diamond2 encrypt --key-env DIAMOND2_KEY --block 8 --rounds 8 > docs.tar.d2
  diamond2 selftest)";

// The text after the options, for the program and for each command.
std::string helpFooter() { return std::string(kNotes) + "\n\n" + describeExitStatuses(90) + "\n\n" + kExamples; }

struct CipherOptions {
    std::string input = "-";
    std::string output = "-";
    bool force = false;
    int mode = 1;
    int block = 16;
    int rounds = 15;
    std::string keyFile;
    std::string keyEnvironment;
    unsigned threads = 0;  // 0: every core the process may run on
};

CLI::App* addCipherCommand(CLI::App& app, const char* name, const char* description, CipherOptions& options)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->footer(helpFooter());
    command->add_option("INPUT", options.input, "The file to read; - or none is standard input")->type_name("PATH");
    command->add_option("-o,--output", options.output, "The file to write; - or none is standard output")
        ->type_name("PATH");
    command->add_flag("-f,--force", options.force, "Replace an existing output file");
    CLI::Option* mode = command->add_option("--mode", options.mode, "The cipher mode number (default 1)")
                            ->type_name("N")
                            ->check(CLI::Range(-32768, 32767));
    CLI::Option* block = command->add_option("--block", options.block, "Block size in bytes: 16 or 8")
                             ->type_name("B")
                             ->check(CLI::IsMember({8, 16}));
    CLI::Option* rounds = command->add_option("--rounds", options.rounds, "Number of rounds: 15 or 8")
                              ->type_name("R")
                              ->check(CLI::IsMember({8, 15}));
    mode->excludes(block);
    mode->excludes(rounds);
    CLI::Option* file =
        command->add_option("--key-file", options.keyFile, "Take the key from this file's bytes")->type_name("PATH");
    CLI::Option* environment =
        command->add_option("--key-env", options.keyEnvironment, "Take the key from this environment variable")
            ->type_name("NAME");
    file->excludes(environment);
    command->add_option("--threads", options.threads, "Threads that encipher chunks (default: every core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u));
    return command;
}

int usageFailure(const std::string& cause)
{
    return reportFailure(kExitUsage, "usage", cause + " (see diamond2 --help)");
}

// The first argument that is not an option names the command; CLI11 would call anything else
// a missing command.
bool namesUnknownCommand(int argc, char** argv, std::string& name)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.empty() || argument[0] == '-') continue;
        name = argument;
        return argument != "encrypt" && argument != "decrypt" && argument != "selftest";
    }
    return false;
}

int runCommand(int argc, char** argv)
{
    std::string unknown;
    if (namesUnknownCommand(argc, argv, unknown))
        return usageFailure("unknown command '" + unknown + "'; the commands are encrypt, decrypt and selftest");
    CLI::App app{"diamond2: encrypts and decrypts files and streams with the Diamond2 block cipher.", "diamond2"};
    // The project's version, which the packages carry too (cGetVersion's 1.1 is the exports').
    app.set_version_flag("--version", std::string("diamond2 ") + DIAMOND2_VERSION);
    app.require_subcommand(1);
    // The same command line on every system: CLI11 would take /NAME for an option on Windows,
    // where /data/key is a path of the current drive.
    app.allow_windows_style_options(false);
    app.footer(helpFooter());
    CipherOptions encryptOptions;
    CipherOptions decryptOptions;
    CLI::App* encrypt = addCipherCommand(app, "encrypt", "Encrypt INPUT into the output", encryptOptions);
    CLI::App* decrypt = addCipherCommand(app, "decrypt", "Decrypt INPUT into the output", decryptOptions);
    CLI::App* selftest = app.add_subcommand(
        "selftest", "Run the built-in known answers, one line per cipher mode, and name the fast paths in use");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        return usageFailure(error.what());
    }
    if (selftest->parsed()) return runSelfTest();

    const bool decrypting = decrypt->parsed();
    const CLI::App& command = decrypting ? *decrypt : *encrypt;
    const CipherOptions& options = decrypting ? decryptOptions : encryptOptions;
    if (command.count("--key-file") > 0 && options.keyFile.empty()) return usageFailure("--key-file needs a path");
    if (command.count("--key-env") > 0 && options.keyEnvironment.empty()) return usageFailure("--key-env needs a name");

    CipherRequest request;
    request.decrypting = decrypting;
    // The mode numbers of the four shapes: 1 and 3 for 16-byte blocks, 2 and 4 for 8-byte ones.
    const int shape = (options.block == 16 ? 1 : 2) + (options.rounds == 15 ? 0 : 2);
    request.mode = command.count("--mode") > 0 ? options.mode : shape;
    request.threads = options.threads != 0 ? options.threads : availableCores();
    request.input = options.input.empty() ? "-" : options.input;
    request.output = options.output.empty() ? "-" : options.output;
    request.force = options.force;
    request.key.file = options.keyFile;
    request.key.environment = options.keyEnvironment;
    request.key.confirm = !decrypting;
    return runCipher(request);
}

}  // namespace

int runTool(int argc, char** argv)
{
    guardProcessSecrets();
    watchInterruptions();
    try {
        return runCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        return reportFailure(kExitNoMemory, "diamond2", "out of memory");
    }
}
