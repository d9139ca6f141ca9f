// Writing the output so that a failure never leaves a partial or damaged file: the data
// goes to a temporary file in the output's folder (the rename stays on one file system),
// which replaces the output only at the end.
#include "outputTarget.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "failure.h"
#include "interruption.h"

namespace {

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string temporaryTemplate(const std::string& finalPath)
{
    const std::filesystem::path target(finalPath);
    std::string folder = target.parent_path().string();
    if (folder.empty()) folder = ".";
    std::string base = target.filename().string();
    // The suffix must still fit the file system's name limit.
    if (base.size() > 200) base = "diamond2";
    return folder + "/." + base + ".XXXXXX";
}

int closeOutput(OutputTarget& output)
{
    int result = 0;
    if (output.descriptor >= 0 && !output.isStandard) result = close(output.descriptor);
    output.descriptor = -1;
    return result;
}

}  // namespace

int prepareOutput(const std::string& path, bool force, bool ciphertext, const InputSource& input, OutputTarget& output)
{
    output.ciphertext = ciphertext;
    output.replace = force;
    if (path == "-") {
        output.isStandard = true;
        output.direct = true;
        output.descriptor = STDOUT_FILENO;
        output.name = "standard output";
        struct stat status {};
        if (fstat(STDOUT_FILENO, &status) != 0)
            return reportFailure(kExitOutput, output.name, "cannot examine: " + systemError(errno));
        if (ciphertext && isatty(STDOUT_FILENO) != 0)
            return reportFailure(kExitOutput, output.name,
                                 "is a terminal; ciphertext is not written to one (use -o PATH or a pipe)");
        if (S_ISREG(status.st_mode) && input.regular && sameFile(status, input.identity))
            return reportFailure(kExitOutput, output.name, "is the input file itself");
        return kExitSuccess;
    }

    output.name = path;
    output.finalPath = path;
    struct stat link {};
    struct stat target {};
    const bool exists = lstat(path.c_str(), &link) == 0;
    const bool reachable = stat(path.c_str(), &target) == 0;
    if (reachable && S_ISDIR(target.st_mode)) return reportFailure(kExitOutput, output.name, "is a directory");
    if (reachable && input.regular && sameFile(target, input.identity))
        return reportFailure(kExitOutput, output.name, "is the input file itself");
    if (reachable && !S_ISREG(target.st_mode)) {
        output.direct = true;  // a device or a pipe: nothing to replace
        return kExitSuccess;
    }
    if (exists && !force) return reportFailure(kExitOutput, output.name, "already exists; use --force to replace it");
    if (exists && reachable && S_ISLNK(link.st_mode)) {
        // The file the link names is replaced, not the link.
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (error) return reportFailure(kExitOutput, output.name, "cannot resolve the link: " + error.message());
        output.finalPath = resolved.string();
    }
    return kExitSuccess;
}

int openOutput(OutputTarget& output)
{
    if (output.isStandard) return kExitSuccess;
    if (output.direct) {
        output.descriptor = open(output.finalPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (output.descriptor < 0) return reportFailure(kExitOutput, output.name, "cannot open: " + systemError(errno));
        if (output.ciphertext && isatty(output.descriptor) != 0) {
            closeOutput(output);
            return reportFailure(kExitOutput, output.name, "is a terminal; ciphertext is not written to one");
        }
        return kExitSuccess;
    }
    const std::string pattern = temporaryTemplate(output.finalPath);
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    // Noted for removal in the same breath as it is created, so that no signal falls between.
    holdInterruptions();
    output.descriptor = mkostemp(path.data(), O_CLOEXEC);
    const int error = errno;
    if (output.descriptor >= 0) {
        output.temporaryPath = path.data();
        noteFileToRemove(path.data());
    }
    releaseInterruptions();
    if (output.descriptor < 0)
        return reportFailure(kExitOutput, output.name,
                             "cannot create a temporary file beside it: " + systemError(error));
    return kExitSuccess;
}

int commitOutput(OutputTarget& output)
{
    if (output.isStandard) return kExitSuccess;
    if (output.direct) {
        if (closeOutput(output) != 0)
            return reportFailure(kExitOutput, output.name, "write failed: " + systemError(errno));
        return kExitSuccess;
    }
    // A full disk or a failing device can show only here.
    if (fsync(output.descriptor) != 0 || closeOutput(output) != 0) {
        const int error = errno;
        abandonOutput(output);
        return reportFailure(kExitOutput, output.name, "write failed: " + systemError(error));
    }
    holdInterruptions();
    int renamed = 0;
    if (output.replace) {
        renamed = std::rename(output.temporaryPath.c_str(), output.finalPath.c_str());
    } else {
        // Refuses a file that appeared since the check; not every file system can do that.
        renamed =
            renameat2(AT_FDCWD, output.temporaryPath.c_str(), AT_FDCWD, output.finalPath.c_str(), RENAME_NOREPLACE);
        if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat status {};
            if (lstat(output.finalPath.c_str(), &status) == 0) {
                errno = EEXIST;
            } else {
                renamed = std::rename(output.temporaryPath.c_str(), output.finalPath.c_str());
            }
        }
    }
    const int error = errno;
    if (renamed == 0) {
        noteFileToRemove(nullptr);
        output.temporaryPath.clear();
    }
    releaseInterruptions();
    if (renamed == 0) return kExitSuccess;
    abandonOutput(output);
    if (error == EEXIST)
        return reportFailure(kExitOutput, output.name,
                             "already exists (it appeared meanwhile); use --force to replace it");
    return reportFailure(kExitOutput, output.name, "cannot move the temporary file into place: " + systemError(error));
}

void abandonOutput(OutputTarget& output)
{
    closeOutput(output);
    if (output.temporaryPath.empty()) return;
    holdInterruptions();
    unlink(output.temporaryPath.c_str());
    noteFileToRemove(nullptr);
    releaseInterruptions();
    output.temporaryPath.clear();
}
