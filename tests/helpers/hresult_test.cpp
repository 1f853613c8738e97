#include "Common/Log.h"

#include <gtest/gtest.h>

#include <string>

#include <windows.h>

namespace {

struct HResultCase {
    HRESULT code;
    const char* name;
    const char* description;
};

const HResultCase kKnown[] = {
    {S_OK, "S_OK", "The operation completed successfully."},
    {E_INVALIDARG, "E_INVALIDARG", "The parameter is incorrect."},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Not enough memory resources are available to complete this operation."},
    {DXGI_ERROR_DEVICE_REMOVED, "DXGI_ERROR_DEVICE_REMOVED",
     "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate action."},
    {D3D11_ERROR_FILE_NOT_FOUND, "D3D11_ERROR_FILE_NOT_FOUND", "The file was not found."},
    {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."},
    {WINCODEC_ERR_BADHEADER, "WINCODEC_ERR_BADHEADER", "The image header is unrecognized."},
};

TEST(HelpersHResultText, KnownCodesHaveTheirNamesAndDescriptions) {
    for (const HResultCase& c : kKnown) {
        EXPECT_STREQ(getHResultName(c.code), c.name);
        EXPECT_EQ(getHResultDescription(c.code), c.description) << c.name;
    }
}

TEST(HelpersHResultText, UnknownCodesGetTheTablesText) {
    const HRESULT unknown = static_cast<HRESULT>(0x8BADF00D);
    EXPECT_STREQ(getHResultName(unknown), "Unknown");
    EXPECT_EQ(getHResultDescription(unknown), "n/a");
    EXPECT_STREQ(getHResultName(static_cast<HRESULT>(0x12345678)), "Unknown");
}

TEST(HelpersHResultText, NamesShareOneBufferAndTheSecondWins) {
    const char* first = getHResultName(E_INVALIDARG);
    const char* second = getHResultName(DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "DXGI_ERROR_DEVICE_REMOVED");
    // A shorter name leaves no tail of the longer one.
    EXPECT_STREQ(getHResultName(S_OK), "S_OK");
}

TEST(HelpersHResultText, DescriptionIsItsOwnStringThatLaterCallsLeaveAlone) {
    const std::string description = getHResultDescription(E_INVALIDARG);
    const char* name = getHResultName(E_OUTOFMEMORY);
    const std::string other = getHResultDescription(DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(description, "The parameter is incorrect.");
    EXPECT_STREQ(name, "E_OUTOFMEMORY");
    EXPECT_NE(other, description);
}

}  // namespace
