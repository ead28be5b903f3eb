/*
 * Sets out the C interface of a library that is loaded at run time: a function pointer type per
 * entry point, two parameter blocks, four result codes and the table that holds the resolved
 * pointers. Nothing here loads or calls the library, so a loader has to fill the table before it
 * is used. The compiler checks callers against these types but cannot check the types against the
 * library, so a wrong width or argument count shows only at run time. Handles flow from one call
 * to the next: login gives the handle that messages and enumerations are opened with, and those in
 * turn yield signature and certificate handles.
 */
#pragma once
// The entry points of the Avest message library as this client calls them:
// 32-bit handles and result codes, the standard Windows calling convention.

#include <cstdint>

#ifdef _WIN32
// On 32-bit x86 the callee pops the arguments under this convention, so a pointer type without it
// would unbalance the stack on return; 64-bit Windows compilers ignore the keyword.
#define AVCM_CALL __stdcall
#else
#define AVCM_CALL
#endif

namespace arb::crypto::avest {

using AvHandle = std::uint32_t;
using AvResult = std::uint32_t;

inline constexpr AvResult AVCMR_SUCCESS = 0;
// Subtracted before a code is reported: 0xE82A0125 becomes 0x25, or 37. The type is unsigned, so a
// code below the base wraps to a large number instead of going negative.
inline constexpr AvResult AVCMR_ERROR_BASE = 0xE82A0100u;
// Not zero, so CheckAvestResult would raise on it; a loop has to test for this value, and for the
// next one, before it passes the result on.
inline constexpr AvResult AVCMR_NOT_FOUND = 0xE82A0125u;   // an enumeration has no more elements
inline constexpr AvResult AVCMR_NO_ELEMENTS = 0xE82A0126u; // nothing to enumerate

// Search block of AvCmOpenCertEnum: the attribute number, a word left 0,
// and the message handle's address (or none).
struct AvSearchBlock {
    // Field order and widths are binary layout. The pointer sits at offset 8 in both builds,
    // making the block 12 bytes in a 32-bit process and 16 in a 64-bit one.
    std::uint32_t attribute;
    std::uint32_t reserved;
    // Address of a handle, not the handle itself, so the variable it points to must stay alive
    // during the call.
    const AvHandle* message;
};

// Parameter block of AvCmVerifyCertStatus.
struct AvParamBlock {
    std::uint32_t parameter;
    std::uint32_t value;
};

extern "C" {
// All handles share one integer type, so swapping a login, message or certificate handle in these
// calls still compiles.
typedef AvResult(AVCM_CALL* AvCmGetErrorInfo_t)(AvHandle login, AvResult code, std::uint32_t one,
                                                char* buffer, std::uint32_t* length,
                                                std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmCloseHandle_t)(AvHandle handle, std::uint32_t zero);
typedef AvResult(AVCM_CALL* AvCmInit_t)(std::uint32_t mode);
typedef AvResult(AVCM_CALL* AvCmLogin_t)(std::uint32_t zero1, std::uint32_t zero2, AvHandle* login,
                                         std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmLogout_t)(AvHandle login, std::uint32_t zero);
typedef AvResult(AVCM_CALL* AvCmOpenMsg_t)(AvHandle login, const void* data, std::uint32_t length,
                                           AvHandle* message, std::uint32_t flags);
// Takes the certificate by address, whereas AvCmMsgVerifySign takes it by value.
typedef AvResult(AVCM_CALL* AvCmMsgSetAttribute_t)(AvHandle message, std::uint32_t attribute,
                                                   const AvHandle* certificate, std::uint32_t zero1,
                                                   std::uint32_t zero2, std::uint32_t zero3);
typedef AvResult(AVCM_CALL* AvCmMsgSign_t)(AvHandle message, std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmGetMsg_t)(AvHandle message, void* buffer, std::uint32_t* length,
                                          std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmOpenCertEnum_t)(AvHandle login, std::uint32_t one,
                                                const AvSearchBlock* block, AvHandle* enumeration,
                                                std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmGetCertAttr_t)(AvHandle certificate, std::uint32_t attribute,
                                               const std::uint32_t* index, void* buffer,
                                               std::uint32_t* length, std::uint32_t zero);
// The verdict arrives through `status`, apart from the returned code, so check the code before
// reading it.
typedef AvResult(AVCM_CALL* AvCmVerifyCertStatus_t)(AvHandle certificate, std::uint32_t one,
                                                    const AvParamBlock* parameters,
                                                    std::uint32_t* status, std::uint32_t* detail,
                                                    std::uint32_t zero);
typedef AvResult(AVCM_CALL* AvCmEnumGet_t)(AvHandle enumeration, AvHandle* certificate,
                                           std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmGetMsgParam_t)(AvHandle message, std::uint32_t parameter,
                                               void* buffer, std::uint32_t* length,
                                               std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmGetMsgSign_t)(AvHandle message, std::uint32_t index,
                                              AvHandle* signature, std::uint32_t zero);
// Links two steps of verification: the signature handle comes from AvCmGetMsgSign, and the
// certificate found here is what AvCmMsgVerifySign needs.
typedef AvResult(AVCM_CALL* AvCmFindCertBySign_t)(AvHandle signature, AvHandle* certificate,
                                                  std::uint32_t zero);
typedef AvResult(AVCM_CALL* AvCmMsgVerifySign_t)(AvHandle message, AvHandle certificate,
                                                 std::uint32_t flags);
typedef AvResult(AVCM_CALL* AvCmGetSignAttr_t)(AvHandle signature, std::uint32_t attribute,
                                               std::uint32_t zero1, void* buffer,
                                               std::uint32_t* length, std::uint32_t zero2);
typedef AvResult(AVCM_CALL* AvCmSetMsgContent_t)(AvHandle message, const void* content,
                                                 std::uint32_t length);
typedef AvResult(AVCM_CALL* AvCmImport_t)(AvHandle login, std::uint32_t type, const void* data,
                                          std::uint32_t length, std::uint32_t zero1,
                                          std::uint32_t zero2, std::uint32_t zero3);
}

// The table, in the order the entry points are resolved.
struct AvestEntries {
    // Slots start null, so an entry point that was not resolved can be told from a bound one;
    // calling through a null slot is undefined.
    AvCmGetErrorInfo_t AvCmGetErrorInfo = nullptr;
    AvCmCloseHandle_t AvCmCloseHandle = nullptr;
    AvCmInit_t AvCmInit = nullptr;
    AvCmLogin_t AvCmLogin = nullptr;
    AvCmLogout_t AvCmLogout = nullptr;
    AvCmOpenMsg_t AvCmOpenMsg = nullptr;
    AvCmMsgSetAttribute_t AvCmMsgSetAttribute = nullptr;
    AvCmMsgSign_t AvCmMsgSign = nullptr;
    AvCmGetMsg_t AvCmGetMsg = nullptr;
    AvCmOpenCertEnum_t AvCmOpenCertEnum = nullptr;
    AvCmGetCertAttr_t AvCmGetCertAttr = nullptr;
    AvCmVerifyCertStatus_t AvCmVerifyCertStatus = nullptr;
    AvCmEnumGet_t AvCmEnumGet = nullptr;
    AvCmGetMsgParam_t AvCmGetMsgParam = nullptr;
    AvCmGetMsgSign_t AvCmGetMsgSign = nullptr;
    AvCmFindCertBySign_t AvCmFindCertBySign = nullptr;
    AvCmMsgVerifySign_t AvCmMsgVerifySign = nullptr;
    AvCmGetSignAttr_t AvCmGetSignAttr = nullptr;
    AvCmSetMsgContent_t AvCmSetMsgContent = nullptr;
    AvCmImport_t AvCmImport = nullptr;
};

} // namespace arb::crypto::avest
