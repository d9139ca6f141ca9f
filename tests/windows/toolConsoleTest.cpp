// SPDX-License-Identifier: BSD-2-Clause
// diamond2.exe on a console, as a Windows program meets it: started on this program's console,
// watched through the console's own calls, which show what a terminal's transcript cannot: the
// input mode the tool leaves behind after a Ctrl-C (wine's console gives the Unix terminal its
// settings back by itself). Keys are typed in the tool's own tests, on the terminal that wine's
// console reads (ToolTerminal): what wine 8's console is given through WriteConsoleInputW,
// ahead of the tool's read or while it waits, leaves the buffer and the read never returns. It
// needs a console, which ctest gives it by running it on a terminal (script(1)); without one,
// skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../testData.h"

namespace {

const Bytes kPlain = randomBytes(1000, 23);
const Bytes kOldOutput = {'o', 'l', 'd', '\n'};

// This program's handler, which it does not pass on (a handler of NULL would: a child started
// with Ctrl-C ignored ignores it too).
BOOL WINAPI keepRunning(DWORD) { return TRUE; }

bool echoing(HANDLE console)
{
    DWORD mode = 0;
    return GetConsoleMode(console, &mode) != 0 && (mode & ENABLE_ECHO_INPUT) != 0;
}

class ToolConsole : public testing::Test {
protected:
    HANDLE console = INVALID_HANDLE_VALUE;
    std::wstring folder;
    PROCESS_INFORMATION tool{};

    void SetUp() override
    {
        console = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0)
            GTEST_SKIP() << "no console: this program runs on a terminal (ctest starts it through script(1))";
        ASSERT_TRUE(echoing(console)) << "the console's echo is off before the tool starts";
        SetConsoleCtrlHandler(keepRunning, TRUE);
        wchar_t temporary[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temporary);
        folder = std::wstring(temporary) + L"diamond2 console " + std::to_wstring(GetCurrentProcessId());
        std::filesystem::remove_all(std::filesystem::path(folder));
        std::filesystem::create_directory(std::filesystem::path(folder));
        writeFile((std::filesystem::path(folder) / L"plain.txt").string(), kPlain);
        writeFile((std::filesystem::path(folder) / L"existing.out").string(), kOldOutput);
    }

    void TearDown() override
    {
        if (tool.hProcess != nullptr) {
            TerminateProcess(tool.hProcess, 1);
            CloseHandle(tool.hProcess);
            CloseHandle(tool.hThread);
        }
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(std::filesystem::path(folder), ignored);
    }

    // The tool on this console, in the folder.
    void start(const std::wstring& arguments)
    {
        std::wstring program = L"" DIAMOND2_TOOL_EXE;
        std::replace(program.begin(), program.end(), L'/', L'\\');
        std::wstring line = L"\"" + program + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_NE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                                 &tool),
                  0)
            << GetLastError();
    }

    // ... and once it has turned the echo off for its prompt.
    void startAtThePrompt(const std::wstring& arguments)
    {
        ASSERT_NO_FATAL_FAILURE(start(arguments));
        for (int look = 0; look < 1000 && echoing(console); ++look) Sleep(10);
        ASSERT_FALSE(echoing(console)) << "the tool did not turn the echo off";
    }

    DWORD exitCode()
    {
        EXPECT_EQ(WaitForSingleObject(tool.hProcess, 30000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeProcess(tool.hProcess, &code);
        return code;
    }

    std::vector<std::wstring> entries() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(folder)))
            names.push_back(entry.path().filename().wstring());
        std::sort(names.begin(), names.end());
        return names;
    }

    Bytes fileBytes(const wchar_t* name) const { return readFile((std::filesystem::path(folder) / name).string()); }
};

// A Ctrl-C at the prompt: the tool ends as an unhandled Ctrl-C ends a program, with the
// console's echo given back, its new file gone and the file it would have replaced as it was.
TEST_F(ToolConsole, ACtrlCAtThePromptGivesTheEchoBackAndKeepsTheOldOutput)
{
    startAtThePrompt(L"encrypt --force -o existing.out plain.txt");
    ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0) << GetLastError();
    EXPECT_EQ(exitCode(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_TRUE(echoing(console));
    EXPECT_EQ(entries(), (std::vector<std::wstring>{L"existing.out", L"plain.txt"}));
    EXPECT_EQ(fileBytes(L"existing.out"), kOldOutput);
}

}  // namespace
