/*
 * Turns exceptions into user-readable text: the thrown type's name is demangled, shortened to a
 * kind and joined with the message on the last line. error_report takes a std::exception, while
 * current_exception_report rethrows the one being handled and also covers thrown values of other
 * types.
 */
#include "base/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kavro::base {

namespace {

// The C++ type as its source names it ("kavro::net::HttpError").
std::string readable_type(const char* name)
{
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free; on failure the mangled
    // name is returned.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return (status == 0 && out) ? std::string(out.get()) : std::string(name);
}

std::string demangled(const char* name)
{
    std::string full = readable_type(name);
    // Strip template arguments and namespaces: the user reads the class name only.
    const auto angle = full.find('<');
    // Must come before the "::" search: "a::Box<b::C>" becomes "a::Box", then "Box", whereas
    // searching first would give "C>".
    if (angle != std::string::npos) {
        full.erase(angle);
    }
    const auto colon = full.rfind("::");
    return colon == std::string::npos ? full : full.substr(colon + 2);
}

}  // namespace

Error::Error(std::string kind, const std::string& message)
    : std::runtime_error(message)
    , m_kind(std::move(kind))
{
}

std::string error_kind(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Error*>(&error)) {
        return own->kind();
    }
    return demangled(typeid(error).name());
}

std::string error_line(const std::string& kind, const std::string& message)
{
    return message.empty() ? kind : kind + ": " + message;
}

std::string error_report(const std::exception& error)
{
    return "Error report (most recent call last):\n  raised as " + readable_type(typeid(error).name()) + "\n" +
           error_line(error_kind(error), error.what());
}

std::string current_exception_report()
{
    const auto ptr = std::current_exception();
    if (!ptr) {
        return "UnknownError";
    }
    try {
        std::rethrow_exception(ptr);
    } catch (const std::exception& e) {
        return error_report(e);
    } catch (...) {
        // With no what() to read, the type alone is reported, so `throw 42` ends in the line
        // "int".
        const auto* type = abi::__cxa_current_exception_type();
        if (type == nullptr) {
            return "Error report (most recent call last):\nUnknownError";
        }
        return "Error report (most recent call last):\n  raised as " + readable_type(type->name()) + "\n" +
               error_line(demangled(type->name()), "");
    }
}

}  // namespace kavro::base
