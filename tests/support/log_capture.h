#pragma once

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "config/app_logging.h"

// Apart from the fake's fixture, so that the tests of the layers below the sign-in can read
// the log without taking the sign-in along.
namespace kavro::test {

// Copies every record of the named loggers into a string while alive.
class LogCapture
{
public:
    explicit LogCapture(const std::vector<std::string>& names)
    {
        m_sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        m_sink->set_pattern("[%l] %n: %v");
        for (const auto& name : names) {
            auto logger = config::get_logger(name);
            logger->sinks().push_back(m_sink);
            m_loggers.push_back(logger);
        }
    }
    ~LogCapture()
    {
        for (auto& logger : m_loggers) {
            auto& sinks = logger->sinks();
            sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return m_stream.str(); }

private:
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    std::vector<std::shared_ptr<spdlog::logger>> m_loggers;
};

}  // namespace kavro::test
