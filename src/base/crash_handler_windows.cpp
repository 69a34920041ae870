#include "base/crash_handler.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <dbghelp.h>
#include <tlhelp32.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>

// Windows: an unhandled-exception filter (and a SIGABRT handler, for std::abort and
// std::terminate, which never reach the filter) hands the crash to a thread started at
// install time. That thread writes the stack of every thread of the process to the fault
// file, walking each with RtlVirtualUnwind from its saved context, and writes a minidump
// beside it (kavro-fault.dmp) for a debugger. The crashing thread itself only signals and
// waits, so a stack overflow, which leaves it almost no stack, is still reported.
//
// The frames are written as "module(+0xoffset)[0xaddress]", as on Linux; addr2line -e
// kavro.exe with the image base added, or the minidump in a debugger, names them.
namespace kavro::base {

namespace {

constexpr DWORD DUMP_TIMEOUT_MS = 60000;
constexpr int MAX_FRAMES = 128;
constexpr ULONG STACK_GUARANTEE = 64 * 1024;

HANDLE g_fault_file = INVALID_HANDLE_VALUE;
// Set once at install time, read by the dump thread.
wchar_t g_minidump_path[MAX_PATH * 2] = L"";
HANDLE g_request = nullptr;
HANDLE g_done = nullptr;
DWORD g_dump_thread_id = 0;

// Handed from the crashing thread to the dump thread before g_request is set.
EXCEPTION_POINTERS* g_exception = nullptr;
DWORD g_crashing_thread_id = 0;
const char* g_what = "";
volatile LONG g_crash_claimed = 0;

void write_text(const char* text)
{
    if (g_fault_file == INVALID_HANDLE_VALUE) {
        return;
    }
    auto left = static_cast<DWORD>(std::strlen(text));
    while (left > 0) {
        DWORD written = 0;
        if (!::WriteFile(g_fault_file, text, left, &written, nullptr) || written == 0) {
            return;
        }
        text += written;
        left -= written;
    }
}

void write_unsigned(std::uint64_t value, unsigned base)
{
    char digits[24];
    int n = 0;
    do {
        const auto digit = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value > 0);
    char text[26];
    int i = 0;
    if (base == 16) {
        text[i++] = '0';
        text[i++] = 'x';
    }
    while (n > 0) {
        text[i++] = digits[--n];
    }
    text[i] = '\0';
    write_text(text);
}

const char* exception_name(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_STACK_OVERFLOW:
        return "EXCEPTION_STACK_OVERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_BREAKPOINT:
        return "EXCEPTION_BREAKPOINT";
    default:
        return "exception";
    }
}

void write_frame(DWORD64 pc)
{
    HMODULE module = nullptr;
    char name[MAX_PATH * 3] = "?";
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(pc)), &module)) {
        wchar_t wide[MAX_PATH];
        const DWORD length = ::GetModuleFileNameW(module, wide, MAX_PATH);
        if (length > 0) {
            const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), name,
                                                    static_cast<int>(sizeof name) - 1, nullptr, nullptr);
            name[bytes > 0 ? bytes : 0] = '\0';
        }
    }
    write_text(name);
    if (module != nullptr) {
        write_text("(+");
        write_unsigned(pc - reinterpret_cast<std::uintptr_t>(module), 16);
        write_text(")");
    }
    write_text("[");
    write_unsigned(pc, 16);
    write_text("]\n");
}

// Walks a stack from a saved context. The thread it belongs to is stopped (suspended, or
// waiting for this dump), so its frames hold still while they are read.
void write_stack(CONTEXT context)
{
#if defined(_M_X64) || defined(__x86_64__)
    for (int frame = 0; frame < MAX_FRAMES && context.Rip != 0; ++frame) {
        write_frame(context.Rip);
        DWORD64 image_base = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (function == nullptr) {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            void* handler_data = nullptr;
            DWORD64 establisher_frame = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, function, &context, &handler_data,
                               &establisher_frame, nullptr);
        }
    }
#else
    (void)context;
    write_text("(frames are not listed on this processor; see the minidump)\n");
#endif
    write_text("\n");
}

void write_thread_header(DWORD id, const char* suffix)
{
    write_text("Thread ");
    write_unsigned(id, 10);
    write_text(suffix);
    write_text(":\n");
}

void write_other_threads()
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        write_text("(could not list the other threads)\n");
        return;
    }
    const DWORD process = ::GetCurrentProcessId();
    THREADENTRY32 entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        const DWORD id = entry.th32ThreadID;
        if (entry.th32OwnerProcessID != process || id == g_crashing_thread_id || id == g_dump_thread_id) {
            continue;
        }
        const HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                           id);
        if (thread == nullptr) {
            continue;  // it ended meanwhile
        }
        if (::SuspendThread(thread) == static_cast<DWORD>(-1)) {
            ::CloseHandle(thread);
            continue;
        }
        CONTEXT context;
        std::memset(&context, 0, sizeof context);
        context.ContextFlags = CONTEXT_FULL;
        if (::GetThreadContext(thread, &context)) {
            write_thread_header(id, "");
            write_stack(context);
        } else {
            write_thread_header(id, " (its context could not be read)");
            write_text("\n");
        }
        ::ResumeThread(thread);
        ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
}

void write_minidump()
{
    const HANDLE file = ::CreateFileW(g_minidump_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        write_text("(the minidump could not be created)\n");
        return;
    }
    MINIDUMP_EXCEPTION_INFORMATION exception;
    exception.ThreadId = g_crashing_thread_id;
    exception.ExceptionPointers = g_exception;
    exception.ClientPointers = FALSE;
    const BOOL written = ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file, MiniDumpNormal,
                                             g_exception != nullptr ? &exception : nullptr, nullptr, nullptr);
    ::CloseHandle(file);
    write_text(written ? "A minidump of the process was written to kavro-fault.dmp.\n"
                       : "(the minidump could not be written)\n");
}

DWORD WINAPI dump_thread(void*)
{
    ::WaitForSingleObject(g_request, INFINITE);
    write_text(g_what);
    write_text(" in process ");
    write_unsigned(::GetCurrentProcessId(), 10);
    write_text("\n\n");
    write_thread_header(g_crashing_thread_id, " (crashed)");
    if (g_exception != nullptr && g_exception->ContextRecord != nullptr) {
        write_stack(*g_exception->ContextRecord);
    } else {
        write_text("\n");
    }
    write_other_threads();
    write_minidump();
    write_text("=== end of crash dump ===\n");
    ::FlushFileBuffers(g_fault_file);
    ::SetEvent(g_done);
    return 0;
}

// Runs on the crashing thread: hands over and waits, a bounded time, for the dump.
void dump_crash(EXCEPTION_POINTERS* exception, const char* what)
{
    if (::InterlockedCompareExchange(&g_crash_claimed, 1, 0) != 0) {
        // Another thread is writing the dump; the process ends when it is done.
        ::Sleep(DUMP_TIMEOUT_MS);
        return;
    }
    g_exception = exception;
    g_crashing_thread_id = ::GetCurrentThreadId();
    g_what = what;
    ::SetEvent(g_request);
    ::WaitForSingleObject(g_done, DUMP_TIMEOUT_MS);
}

LONG WINAPI unhandled_exception_filter(EXCEPTION_POINTERS* exception)
{
    static char what[96];
    std::strcpy(what, "Fatal exception ");
    char* end = what + std::strlen(what);
    // The code in hex, written by hand: no formatting library is safe here.
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    *end++ = '0';
    *end++ = 'x';
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (code >> shift) & 0xF;
        *end++ = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
    }
    *end++ = ' ';
    *end++ = '(';
    std::strcpy(end, exception_name(code));
    std::strcat(what, ")");
    dump_crash(exception, what);
    // Let Windows end the process with the exception's own status.
    return EXCEPTION_CONTINUE_SEARCH;
}

void abort_handler(int)
{
    CONTEXT context;
    std::memset(&context, 0, sizeof context);
    ::RtlCaptureContext(&context);
    EXCEPTION_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.ExceptionCode = STATUS_FATAL_APP_EXIT;
#if defined(_M_X64) || defined(__x86_64__)
    record.ExceptionAddress = reinterpret_cast<void*>(static_cast<std::uintptr_t>(context.Rip));
#endif
    EXCEPTION_POINTERS pointers{&record, &context};
    dump_crash(&pointers, "Fatal signal 22 (SIGABRT)");
    // Returning lets the C runtime's abort() end the process as it always does.
}

std::string last_error_text() { return "Windows error " + std::to_string(::GetLastError()); }

}  // namespace

void prepare_thread_for_crash_dumps()
{
    // The filter needs a little stack left after an overflow; Windows keeps this much back.
    thread_local bool prepared = false;
    if (prepared) {
        return;
    }
    ULONG size = STACK_GUARANTEE;
    ::SetThreadStackGuarantee(&size);
    prepared = true;
}

void enable_crash_dumps(const std::filesystem::path& fault_file)
{
    const HANDLE file = ::CreateFileW(fault_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + fault_file.string() + ": " + last_error_text());
    }
    const HANDLE previous = g_fault_file;
    g_fault_file = file;
    if (previous != INVALID_HANDLE_VALUE) {
        ::CloseHandle(previous);
    }
    write_text("\n");
    write_text(FAULT_SESSION_MARKER);
    write_text("\n");

    std::filesystem::path minidump = fault_file;
    minidump.replace_extension(L".dmp");
    const std::wstring minidump_text = minidump.wstring();
    if (minidump_text.size() >= sizeof g_minidump_path / sizeof g_minidump_path[0]) {
        throw std::runtime_error("the minidump path is too long: " + minidump.string());
    }
    std::wcscpy(g_minidump_path, minidump_text.c_str());

    prepare_thread_for_crash_dumps();
    if (g_request == nullptr) {
        g_request = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (g_request == nullptr || g_done == nullptr) {
            throw std::runtime_error("cannot create the crash dump events: " + last_error_text());
        }
        const HANDLE thread = ::CreateThread(nullptr, 256 * 1024, dump_thread, nullptr, 0, &g_dump_thread_id);
        if (thread == nullptr) {
            throw std::runtime_error("cannot start the crash dump thread: " + last_error_text());
        }
        ::CloseHandle(thread);
    }
    ::SetUnhandledExceptionFilter(unhandled_exception_filter);
    if (std::signal(SIGABRT, abort_handler) == SIG_ERR) {
        throw std::runtime_error("cannot install the handler for SIGABRT");
    }
}

}  // namespace kavro::base
