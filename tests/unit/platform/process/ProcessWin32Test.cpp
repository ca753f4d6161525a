#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The narrowing is for the whole process and for good: one test, which
// gtest_discover_tests runs in a process of its own.
TEST(LoadDllsFromSystemOnly, APlantedDllIsNoLongerFoundButSystemDllsStillAre)
{
    HMODULE planted = LoadLibraryW(L"kettlor_planted.dll");
    ASSERT_NE(planted, nullptr) << "the usual search finds the DLL beside the program";
    EXPECT_NE(GetProcAddress(planted, "KettlorPlanted"), nullptr);
    FreeLibrary(planted);

    Platform::Process::LoadDllsFromSystemOnly();

    EXPECT_EQ(LoadLibraryW(L"kettlor_planted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    HMODULE system = LoadLibraryW(L"version.dll");
    EXPECT_NE(system, nullptr) << "a DLL of System32 still loads";
    if (system)
        FreeLibrary(system);
}

}  // namespace
