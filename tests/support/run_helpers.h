// Texts and small runners shared by the tests of program control: the
// banner and the closing lines of the stop routines as the fake shows them,
// and a way to run a piece of the program that may or may not end it.
#pragma once
#include "support/fake_platform.h"
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Runs {

// The start-up banner with the fake's colour marks: white, then light grey
// from the empty line on.
inline const std::string ColouredBanner = "[15]Kestrin v.1.0b by R.V.\r\n[7]\r\n";

inline std::string InternalErrorText(const std::string& message) {
    return message + "\r\n\r\nProgram terminated abnormally\r\n";
}

inline std::string DosErrorText(const std::string& message) {
    return message + "\r\n\r\nProgram terminated abnormally.\r\n";
}

// The coloured screen after the banner. A screen that does not begin with
// the banner comes back whole behind a mark, so that no comparison passes.
inline std::string AfterBanner() {
    const std::string screen = Fake::ColouredScreen();
    if (screen.compare(0, ColouredBanner.size(), ColouredBanner) != 0)
        return "<no banner> " + screen;
    return screen.substr(ColouredBanner.size());
}

// Runs the part; the exit status when it ended the program, nothing when it
// returned.
inline std::optional<uint8_t> EndStatus(const std::function<void()>& part) {
    try {
        part();
    } catch (const ProgramEnded& ended) {
        return ended.Status;
    }
    return std::nullopt;
}

} // namespace Runs
