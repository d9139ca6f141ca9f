// SPDX-License-Identifier: BSD-2-Clause
// Loading the DLL, calling it with OleAut32 strings, and the file helpers of the Windows tests.
#include "dllClient.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

template <typename Function>
Function resolve(HMODULE module, const char* name)
{
    // GetProcAddress hands back a generic function pointer; the export's real type is known.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

Diamond2Dll loadDiamond2()
{
    Diamond2Dll dll;
    dll.module = LoadLibraryA(dllPath().c_str());
    if (dll.module == nullptr) return dll;
    dll.decrypt = resolve<CipherFunction>(dll.module, "cDIAMOND2decrypt");
    dll.decryptFile = resolve<FileFunction>(dll.module, "cDIAMOND2decryptFile");
    dll.encrypt = resolve<CipherFunction>(dll.module, "cDIAMOND2encrypt");
    dll.encryptFile = resolve<FileFunction>(dll.module, "cDIAMOND2encryptFile");
    dll.version = resolve<VersionFunction>(dll.module, "cGetVersion");
    return dll;
}

void removeTree(const std::string& path)
{
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only files too
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                removeTree(child);
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(search, &entry) != 0);
        FindClose(search);
    }
    RemoveDirectoryA(path.c_str());
}

}  // namespace

std::string dllPath()
{
    std::string path = DIAMOND2_DLL;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

const Diamond2Dll& diamond2()
{
    static const Diamond2Dll dll = loadDiamond2();
    return dll;
}

bool loaded()
{
    const Diamond2Dll& dll = diamond2();
    return dll.module != nullptr && dll.decrypt != nullptr && dll.decryptFile != nullptr && dll.encrypt != nullptr &&
           dll.encryptFile != nullptr && dll.version != nullptr;
}

OwnedBstr::OwnedBstr(const Bytes& bytes)
    : value(SysAllocStringByteLen(reinterpret_cast<const char*>(bytes.data()), static_cast<UINT>(bytes.size())))
{
    if (value == nullptr) throw std::runtime_error("SysAllocStringByteLen failed");
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes encryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode)
{
    OwnedBstr dataString(data), keyString(key);
    OwnedBstr result(diamond2().encrypt(&dataString.value, &keyString.value, mode));
    return result.bytes();
}

Bytes decryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode)
{
    OwnedBstr dataString(data), keyString(key);
    OwnedBstr result(diamond2().decrypt(&dataString.value, &keyString.value, mode));
    return result.bytes();
}

std::int32_t encryptFile(const std::string& source, const std::string& destination, const Bytes& key, std::int16_t mode)
{
    OwnedBstr keyString(key);
    return diamond2().encryptFile(source.c_str(), destination.c_str(), &keyString.value, mode);
}

std::int32_t decryptFile(const std::string& source, const std::string& destination, const Bytes& key, std::int16_t mode)
{
    OwnedBstr keyString(key);
    return diamond2().decryptFile(source.c_str(), destination.c_str(), &keyString.value, mode);
}

bool fileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TemporaryFolder::TemporaryFolder()
{
    static std::atomic<int> counter{0};
    char temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
    path = std::string(temporary, length);
    if (path.back() == '\\') path.pop_back();
    path += "\\diamond2-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    removeTree(path);
    if (CreateDirectoryA(path.c_str(), nullptr) == 0) throw std::runtime_error("cannot create " + path);
}

TemporaryFolder::~TemporaryFolder() { removeTree(path); }
