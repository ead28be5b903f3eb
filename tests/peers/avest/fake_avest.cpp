// A fake of the Avest message library, built as a shared library. Each test
// scripts it through the FakeAvest_* functions (found with dlsym on the same
// file): result codes per call, attribute certificates, the status of
// attribute certificates, a pause in signing. It logs every call with its
// arguments and keeps the handles opened and not yet closed.

#include "platform/crypto/avest_entries.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace arb::crypto::avest;

// C linkage keeps the names unmangled so that dlsym finds them by plain name, and default
// visibility exports them even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One scripted certificate as pairs of OID and value. The position of a pair is the index that
// AvCmGetCertAttr takes.
struct AttributeCertificate {
    std::vector<std::pair<std::string, std::string>> attributes; // 8-bit texts
};

// The state shared by the scripting functions and the library entries. Code that touches it holds
// the mutex, and the helpers below that take a State& expect the caller to have locked it already.
struct State {
    std::mutex mutex;
    std::string log;
    // Number of calls per entry since the last reset, raised by scripted().
    std::map<std::string, int> calls;
    // Keyed by entry name and call number, where number 0 stands for every call.
    std::map<std::pair<std::string, int>, AvResult> failures;
    std::vector<AttributeCertificate> attributeCertificates;
    std::uint32_t status = 1;
    int signPauseMs = 0;
    // One counter feeds both logins and opened objects, so a number is not shared between them.
    // FakeAvest_Reset leaves it running.
    AvHandle next = 0x100;
    std::set<AvHandle> open;
    // Kept apart from open, so a login passed to AvCmCloseHandle counts as unknown there.
    std::set<AvHandle> logins;
    std::map<AvHandle, std::string> contents; // message → content
    std::map<AvHandle, int> attached;         // message → attribute certificates set
    std::map<AvHandle, std::size_t> position; // enumeration → next element
    std::map<AvHandle, int> certificates; // certificate → attribute certificate index (-1 signer)
};

// The static local is created on first use, and its initialisation is thread-safe by the language
// rules.
State& state() {
    static State s;
    return s;
}

void logLine(State& s, const std::string& line) {
    s.log += line;
    s.log += '\n';
}

// Upper case without prefix or padding: 0 gives "0" and 0xE82A0110 gives "E82A0110". Eight digits
// and the terminator fit easily in the buffer.
std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", v);
    return buffer;
}

std::string num(std::uint64_t v) {
    return std::to_string(v);
}

// The scripted result of this call of `name` (0 when none).
AvResult scripted(State& s, const char* name) {
    // Counts the call even when no failure is set, so numbering starts at 1 after a reset whatever
    // was scripted.
    const int n = ++s.calls[name];
    const auto it = s.failures.find({name, n});
    const auto any = s.failures.find({name, 0});
    // An exact call number wins over the entry for every call. With code c set for call 0 and code
    // 0 set for call 3, calls 1 and 2 fail, call 3 succeeds and call 4 fails again.
    if (it != s.failures.end())
        return it->second;
    if (any != s.failures.end())
        return any->second;
    return 0;
}

// The handle counts as open until AvCmCloseHandle removes it, so each successful open in a test
// needs a matching close.
AvHandle openHandle(State& s) {
    const AvHandle h = s.next++;
    s.open.insert(h);
    return h;
}

// Two-call output: the length first (with a terminating zero for texts), then the bytes.
AvResult output(const std::string& bytes, bool text, void* buffer, std::uint32_t* length) {
    // For the text "AB" this is 3, because the terminating zero counts; for binary data of two
    // bytes it is 2.
    const std::uint32_t needed = static_cast<std::uint32_t>(bytes.size() + (text ? 1 : 0));
    // A null buffer asks for the size only, so the incoming value of *length is ignored.
    if (buffer == nullptr) {
        *length = needed;
        return 0;
    }
    // On input *length is the buffer's capacity. If that is too small, neither the buffer nor
    // *length is changed.
    if (*length < needed)
        return 0xE82A0110u;
    std::memcpy(buffer, bytes.data(), bytes.size());
    if (text)
        static_cast<char*>(buffer)[bytes.size()] = '\0';
    *length = needed;
    return 0;
}

std::string result(AvResult r) {
    return "=" + hex(r);
}

} // namespace

// Forgets scripts, log, counters and handles but not the next handle number. A handle left over
// from an earlier test therefore cannot match a new one, and closing it is logged as unknown.
FAKE_EXPORT void FakeAvest_Reset() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.log.clear();
    s.calls.clear();
    s.failures.clear();
    s.attributeCertificates.clear();
    s.status = 1;
    s.signPauseMs = 0;
    s.open.clear();
    s.logins.clear();
    s.contents.clear();
    s.attached.clear();
    s.position.clear();
    s.certificates.clear();
}

// The `nth` call (1-based; 0 every call) of `entry` returns `code`.
FAKE_EXPORT void FakeAvest_Fail(const char* entry, int nth, std::uint32_t code) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A second script for the same entry and number replaces the first. The number counts from the
    // last reset, not from this call: after two calls have been made, nth = 1 no longer has any
    // effect.
    s.failures[{entry, nth}] = code;
}

// An attribute certificate of the signer: "oid=value" pairs in the 8-bit
// code page, each ended by the unit separator 0x1F (values may hold line breaks).
FAKE_EXPORT void FakeAvest_AddAttributeCertificate(const char* lines) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    AttributeCertificate c;
    std::string all(lines);
    std::size_t start = 0;
    // Splits at each separator. The last pair may lack one, in which case it runs to the end of
    // the string.
    while (start < all.size()) {
        std::size_t end = all.find('\x1f', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        // Only the first equals sign divides the pair, so "1.2=A=B" gives the OID "1.2" and the
        // value "A=B". A piece without an equals sign is skipped.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            c.attributes.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        start = end + 1;
    }
    // Added even when no pair was found, which gives a certificate with zero attributes.
    s.attributeCertificates.push_back(c);
}

FAKE_EXPORT void FakeAvest_SetStatus(std::uint32_t status) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.status = status;
}

FAKE_EXPORT void FakeAvest_SetSignPause(int ms) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.signPauseMs = ms;
}

FAKE_EXPORT const char* FakeAvest_Log() {
    // The static copy keeps the returned pointer usable after the lock is released. The next call
    // overwrites it, so the caller should copy the text before asking again.
    static std::string copy;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    copy = s.log;
    return copy.c_str();
}

// Handles opened and not closed, logins not ended.
FAKE_EXPORT int FakeAvest_OpenHandles() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.open.size());
}

FAKE_EXPORT int FakeAvest_OpenLogins() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.logins.size());
}

// Uses no shared state, so it takes no lock, is not logged and cannot be made to fail through
// FakeAvest_Fail. The size query and the text fetch both go through output().
FAKE_EXPORT AvResult AVCM_CALL AvCmGetErrorInfo(AvHandle login, AvResult code, std::uint32_t one,
                                                char* buffer, std::uint32_t* length,
                                                std::uint32_t flags) {
    (void)login;
    (void)one;
    (void)flags;
    // "Ошибка " in the 8-bit code page, then the code.
    return output("\xCE\xF8\xE8\xE1\xEA\xE0 " + hex(code), true, buffer, length);
}

FAKE_EXPORT AvResult AVCM_CALL AvCmCloseHandle(AvHandle handle, std::uint32_t zero) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Closing a handle twice, or one that was not opened, still returns 0 but leaves " unknown" in
    // the log for the test to find. The data kept for the handle in the other maps stays.
    const bool known = s.open.erase(handle) > 0;
    logLine(s,
            "AvCmCloseHandle(" + num(handle) + "," + num(zero) + ")" + (known ? "" : " unknown"));
    return 0;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmInit(std::uint32_t mode) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The scripted result is taken before logging so that the line can end with it, as in
    // "AvCmInit(0)=0".
    const AvResult r = scripted(s, "AvCmInit");
    logLine(s, "AvCmInit(" + num(mode) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmLogin(std::uint32_t a, std::uint32_t b, AvHandle* login,
                                         std::uint32_t flags) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const AvResult r = scripted(s, "AvCmLogin");
    // On a scripted failure *login is left untouched and no login is recorded, so nothing needs to
    // be logged out.
    if (r == 0) {
        *login = s.next++;
        s.logins.insert(*login);
    }
    logLine(s, "AvCmLogin(" + num(a) + "," + num(b) + "," + num(flags) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmLogout(AvHandle login, std::uint32_t zero) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Ending an unknown login is silently accepted. The result is fixed at 0 and the call is not
    // counted, so scripted failures do not apply here.
    s.logins.erase(login);
    logLine(s, "AvCmLogout(" + num(zero) + ")");
    return 0;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmOpenMsg(AvHandle login, const void* data, std::uint32_t length,
                                           AvHandle* message, std::uint32_t flags) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const AvResult r = scripted(s, "AvCmOpenMsg");
    // The bytes are copied by length, so embedded zeros survive and the caller may release its
    // buffer. AvCmGetMsg later builds the signed message from this copy.
    if (r == 0) {
        *message = openHandle(s);
        s.contents[*message] = std::string(static_cast<const char*>(data), length);
    }
    // Logs whether the login is live instead of its number, which depends on earlier tests because
    // the counter keeps running. A dead login does not make the call fail.
    logLine(s, "AvCmOpenMsg(" + std::string(s.logins.count(login) ? "login" : "nologin") + "," +
                   num(length) + "," + hex(flags) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmMsgSetAttribute(AvHandle message, std::uint32_t attribute,
                                                   const AvHandle* certificate, std::uint32_t z1,
                                                   std::uint32_t z2, std::uint32_t z3) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const AvResult r = scripted(s, "AvCmMsgSetAttribute");
    // Counts successful calls per message, whatever the attribute number; AvCmGetMsg appends the
    // count to its output.
    if (r == 0)
        ++s.attached[message];
    // "cert" only means that the handle is open, not that it belongs to a certificate. The
    // certificate pointer is read even on a scripted failure, so it must not be null.
    logLine(s, "AvCmMsgSetAttribute(" + num(attribute) + "," +
                   std::string(s.open.count(*certificate) ? "cert" : "?") + "," + num(z1) + "," +
                   num(z2) + "," + num(z3) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmMsgSign(AvHandle message, std::uint32_t flags) {
    int pause = 0;
    {
        // The pause is read in its own scope so that the mutex is free during the sleep. Holding
        // it would block all other locking calls, including those a test makes while signing is
        // under way.
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        pause = s.signPauseMs;
    }
    if (pause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counted and logged after the pause, so calls made by other threads meanwhile appear earlier
    // in the log. Nothing is signed here; AvCmGetMsg produces the signed form.
    const AvResult r = scripted(s, "AvCmMsgSign");
    (void)message;
    logLine(s, "AvCmMsgSign(" + hex(flags) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmGetMsg(AvHandle message, void* buffer, std::uint32_t* length,
                                          std::uint32_t flags) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The size query and the fetch count as separate calls, so failing call 2 hits the fetch of
    // the first message when the caller asks for the size first.
    AvResult r = scripted(s, "AvCmGetMsg");
    // Content "abc" with two attribute certificates gives "SIGNED[abc]+2", 13 bytes without a
    // terminating zero. An unknown message reads as empty content and count 0.
    if (r == 0)
        r = output("SIGNED[" + s.contents[message] + "]+" + num(s.attached[message]), false, buffer,
                   length);
    logLine(s, "AvCmGetMsg(" + std::string(buffer ? "buffer" : "nil") + "," + hex(flags) + ")" +
                   result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmOpenCertEnum(AvHandle login, std::uint32_t one,
                                                const AvSearchBlock* block, AvHandle* enumeration,
                                                std::uint32_t flags) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    AvResult r = scripted(s, "AvCmOpenCertEnum");
    // With no scripted certificates the enumeration does not open at all, so there is no handle to
    // close.
    if (r == 0 && s.attributeCertificates.empty())
        r = AVCMR_NO_ELEMENTS;
    if (r == 0) {
        *enumeration = openHandle(s);
        s.position[*enumeration] = 0;
    }
    (void)login;
    // The block refers to the message through a pointer. The log tells a null pointer, an open
    // handle and an unknown handle apart, but the certificates enumerated are the same in all
    // three cases.
    const std::string third =
        block->message == nullptr ? "nil" : (s.open.count(*block->message) ? "message" : "?");
    logLine(s, "AvCmOpenCertEnum(" + num(one) + ",{" + num(block->attribute) + "," +
                   num(block->reserved) + "," + third + "}," + hex(flags) + ")" + result(r));
    return r;
}

#ifndef FAKE_AVEST_WITHOUT_ENUMGET
// Defining FAKE_AVEST_WITHOUT_ENUMGET builds the library without this symbol, so a dlsym lookup
// for it in that build finds nothing.
FAKE_EXPORT AvResult AVCM_CALL AvCmEnumGet(AvHandle enumeration, AvHandle* certificate,
                                           std::uint32_t flags) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    AvResult r = scripted(s, "AvCmEnumGet");
    std::size_t& at = s.position[enumeration];
    // Reaching the end is reported as AVCMR_NOT_FOUND, without opening a handle. With two
    // certificates, the third call ends the loop.
    if (r == 0 && at >= s.attributeCertificates.size())
        r = AVCMR_NOT_FOUND;
    if (r == 0) {
        *certificate = openHandle(s);
        // Stores the current index and then advances, so the first certificate gets 0 and the
        // second 1. A scripted failure skips this, and the next call returns the same certificate.
        s.certificates[*certificate] = static_cast<int>(at++);
    }
    logLine(s, "AvCmEnumGet(" + hex(flags) + ")" + result(r));
    return r;
}

#endif

FAKE_EXPORT AvResult AVCM_CALL AvCmGetCertAttr(AvHandle certificate, std::uint32_t attribute,
                                               const std::uint32_t* index, void* buffer,
                                               std::uint32_t* length, std::uint32_t zero) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    AvResult r = scripted(s, "AvCmGetCertAttr");
    (void)zero;
    // Entries outlive AvCmCloseHandle, so a closed certificate still resolves. A handle that was
    // never a certificate is treated like the signer's.
    const auto found = s.certificates.find(certificate);
    const int which = found == s.certificates.end() ? -1 : found->second;
    if (r == 0) {
        // Answered for any handle, before the signer is told apart from attribute certificates.
        if (attribute == 45) {
            r = output("SIGNER-CERTIFICATE", false, buffer, length);
        } else if (which < 0) {
            r = 0xE82A0111u;
        } else {
            // The index stays in range because the list only grows until a reset, which clears the
            // handle map too.
            const auto& attributes =
                s.attributeCertificates[static_cast<std::size_t>(which)].attributes;
            // Gives the number of attributes as four raw bytes in the host's byte order, so the
            // caller reads it into a 32-bit integer. No index is needed.
            if (attribute == 804) {
                const std::uint32_t n = static_cast<std::uint32_t>(attributes.size());
                r = output(std::string(reinterpret_cast<const char*>(&n), 4), false, buffer,
                           length);
            } else if (index == nullptr || *index >= attributes.size()) {
                // Checked before the attribute number, so an unsupported attribute gives this code
                // without a valid index and the last code below with one. Indexes start at 0: with
                // three attributes, 2 is the highest.
                r = 0xE82A0112u;
            } else if (attribute == 0x1042) {
                r = output(attributes[*index].first, true, buffer, length);
            } else if (attribute == 0x1043) {
                r = output(attributes[*index].second, true, buffer, length);
            } else {
                r = 0xE82A0113u;
            }
        }
    }
    // A missing index is logged as "-", and "nil" marks a size query, for example
    // "AvCmGetCertAttr(804,-,nil)=0".
    logLine(s, "AvCmGetCertAttr(" + num(attribute) + "," +
                   (index ? num(*index) : std::string("-")) + "," + (buffer ? "buffer" : "nil") +
                   ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmVerifyCertStatus(AvHandle certificate, std::uint32_t one,
                                                    const AvParamBlock* parameters,
                                                    std::uint32_t* status, std::uint32_t* detail,
                                                    std::uint32_t zero) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The result and the status are independent: both outputs are written even when a failure is
    // scripted, and the status is the one from FakeAvest_SetStatus for any certificate.
    const AvResult r = scripted(s, "AvCmVerifyCertStatus");
    (void)certificate;
    (void)zero;
    *status = s.status;
    *detail = 0;
    logLine(s, "AvCmVerifyCertStatus(" + num(one) + ",{" + num(parameters->parameter) + "," +
                   num(parameters->value) + "})" + result(r));
    return r;
}

// Exists so that the symbol can be resolved. It returns 0 without writing its outputs, and it is
// neither counted nor logged.
FAKE_EXPORT AvResult AVCM_CALL AvCmGetMsgParam(AvHandle, std::uint32_t, void*, std::uint32_t*,
                                               std::uint32_t) {
    return 0;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmGetMsgSign(AvHandle message, std::uint32_t index,
                                              AvHandle* signature, std::uint32_t zero) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const AvResult r = scripted(s, "AvCmGetMsgSign");
    // Each success opens a new handle, even for the same index, and the caller has to close each
    // one. The index is only logged.
    if (r == 0)
        *signature = openHandle(s);
    (void)message;
    logLine(s, "AvCmGetMsgSign(" + num(index) + "," + num(zero) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmFindCertBySign(AvHandle signature, AvHandle* certificate,
                                                  std::uint32_t zero) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const AvResult r = scripted(s, "AvCmFindCertBySign");
    if (r == 0) {
        *certificate = openHandle(s);
        // The -1 marks the signer's certificate: AvCmGetCertAttr then answers attribute 45 and
        // returns an error for the others.
        s.certificates[*certificate] = -1;
    }
    (void)signature;
    logLine(s, "AvCmFindCertBySign(" + num(zero) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmMsgVerifySign(AvHandle message, AvHandle certificate,
                                                 std::uint32_t flags) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // No signature is examined; verification succeeds unless FakeAvest_Fail has scripted a code
    // for this call.
    const AvResult r = scripted(s, "AvCmMsgVerifySign");
    (void)message;
    (void)certificate;
    logLine(s, "AvCmMsgVerifySign(" + hex(flags) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmGetSignAttr(AvHandle signature, std::uint32_t attribute,
                                               std::uint32_t z1, void* buffer,
                                               std::uint32_t* length, std::uint32_t z2) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    AvResult r = scripted(s, "AvCmGetSignAttr");
    (void)signature;
    (void)z1;
    (void)z2;
    // The same 15 bytes are returned for any attribute, without a terminating zero, and the size
    // query counts as a call of its own.
    if (r == 0)
        r = output("SIGNATURE-VALUE", false, buffer, length);
    logLine(s, "AvCmGetSignAttr(" + num(attribute) + "," + (buffer ? "buffer" : "nil") + ")" +
                   result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmSetMsgContent(AvHandle message, const void* content,
                                                 std::uint32_t length) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The content is not stored, so AvCmGetMsg keeps using the bytes given to AvCmOpenMsg. A test
    // sees only the length in the log.
    const AvResult r = scripted(s, "AvCmSetMsgContent");
    (void)message;
    (void)content;
    logLine(s, "AvCmSetMsgContent(" + num(length) + ")" + result(r));
    return r;
}

FAKE_EXPORT AvResult AVCM_CALL AvCmImport(AvHandle login, std::uint32_t type, const void* data,
                                          std::uint32_t length, std::uint32_t z1, std::uint32_t z2,
                                          std::uint32_t z3) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The data is neither read nor kept, so an import does not affect the certificates that an
    // enumeration returns.
    const AvResult r = scripted(s, "AvCmImport");
    (void)login;
    (void)data;
    logLine(s, "AvCmImport(" + num(type) + "," + num(length) + "," + num(z1) + "," + num(z2) + "," +
                   num(z3) + ")" + result(r));
    return r;
}
