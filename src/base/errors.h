#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// Errors carry a kind ("HttpError", "MissingClientSecretError", …) so that a report's last
// line reads "Kind: message" for the user, whatever C++ type was thrown.
namespace kavro::base {

class Error : public std::runtime_error
{
public:
    Error(std::string kind, const std::string& message);
    const std::string& kind() const noexcept { return m_kind; }

private:
    std::string m_kind;
};

// Error::kind(), else the thrown type's unqualified name ("runtime_error", "out_of_range").
std::string error_kind(const std::exception& error);

// "Kind: message", or the kind alone when the message is empty.
std::string error_line(const std::string& kind, const std::string& message);

// A multi-line report whose last non-empty line is error_line(kind, message).
std::string error_report(const std::exception& error);

// The report of the exception being handled (inside a catch block); works for non-std throws too.
std::string current_exception_report();

}  // namespace kavro::base
