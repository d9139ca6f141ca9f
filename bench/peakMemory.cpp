// Peak memory of one file call: writes a file of the given number of MiB piece by piece (so
// that making it costs no memory), then encrypts or decrypts it with one export call and
// prints the peak resident size of the process before and after the call, in KiB.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diamond2.h"

namespace {

long peakKibibytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeFilePiecewise(const std::string& path, unsigned long long size)
{
    std::vector<unsigned char> piece(1 << 16);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool good = true;
    for (unsigned long long done = 0; good && done < size;) {
        const std::size_t count = size - done < piece.size() ? static_cast<std::size_t>(size - done) : piece.size();
        for (std::size_t i = 0; i < count; ++i) piece[i] = static_cast<unsigned char>((done + i) * 2654435761ull >> 13);
        good = std::fwrite(piece.data(), 1, count, out) == count;
        done += count;
    }
    return std::fclose(out) == 0 && good;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MEBIBYTES encrypt|decrypt FOLDER\n", argv[0]);
        return 2;
    }
    const unsigned long long size = std::strtoull(argv[1], nullptr, 10) << 20;
    const bool encrypting = std::string(argv[2]) == "encrypt";
    const std::string plain = std::string(argv[3]) + "/peak-plain";
    const std::string encrypted = std::string(argv[3]) + "/peak-encrypted";
    const std::string output = std::string(argv[3]) + "/peak-output";
    if (!writeFilePiecewise(plain, size)) {
        std::fprintf(stderr, "cannot write %s\n", plain.c_str());
        return 1;
    }
    BSTR key = SysAllocStringByteLen("peak memory key", 15);
    if (!encrypting && cDIAMOND2encryptFile(plain.c_str(), encrypted.c_str(), &key, 1) < 0) return 1;
    const long before = peakKibibytes();
    const std::int32_t written = encrypting ? cDIAMOND2encryptFile(plain.c_str(), output.c_str(), &key, 1)
                                            : cDIAMOND2decryptFile(encrypted.c_str(), output.c_str(), &key, 1);
    const long after = peakKibibytes();
    SysFreeString(key);
    std::remove(plain.c_str());
    std::remove(encrypted.c_str());
    std::remove(output.c_str());
    if (written < 0) {
        std::fprintf(stderr, "the file call failed: %d\n", written);
        return 1;
    }
    std::printf("%ld %ld\n", before, after);
    return 0;
}
