// SPDX-License-Identifier: BSD-2-Clause
// The DLL as a Windows client sees it: loaded with LoadLibraryA by its full path, its exports
// resolved by name as __stdcall functions, byte strings as real OleAut32 BSTRs. Also the
// helpers the Windows tests share: hex, vector rows, files and temporary folders.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../ownedBstr.h"
#include "../testData.h"

// The exports' types: what a Visual Basic Declare or any Automation client calls.
using CipherFunction = BSTR(__stdcall*)(BSTR* data, BSTR* key, std::int16_t mode);
using FileFunction = std::int32_t(__stdcall*)(const char* source, const char* destination, BSTR* key,
                                              std::int16_t mode);
using VersionFunction = double(__stdcall*)();

struct Diamond2Dll {
    HMODULE module = nullptr;
    CipherFunction decrypt = nullptr;
    FileFunction decryptFile = nullptr;
    CipherFunction encrypt = nullptr;
    FileFunction encryptFile = nullptr;
    VersionFunction version = nullptr;
};

// The DLL's full Windows path (backslashes, drive letter).
std::string dllPath();
// The DLL loaded once for the test program; a test that needs it asserts loaded().
const Diamond2Dll& diamond2();
bool loaded();

Bytes textBytes(const std::string& text);

// Through the DLL with fresh BSTR arguments; the result's bytes.
Bytes encryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode);
Bytes decryptBytes(const Bytes& data, const Bytes& key, std::int16_t mode);
std::int32_t encryptFile(const std::string& source, const std::string& destination, const Bytes& key,
                         std::int16_t mode);
std::int32_t decryptFile(const std::string& source, const std::string& destination, const Bytes& key,
                         std::int16_t mode);

bool fileExists(const std::string& path);

// A fresh folder in the user's temporary folder (GetTempPathA: a drive letter and
// backslashes), removed with everything in it.
struct TemporaryFolder {
    std::string path;  // ends without a backslash
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string file(const std::string& name) const { return path + "\\" + name; }
};
