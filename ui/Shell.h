// The application shell's failure display and the guard that every event
// handler runs inside. No exception may unwind through Qt's frames: each
// handler body is wrapped in Guard, which hands anything it throws to
// ReportFailure and returns normally.
#pragma once

#include <exception>
#include <string>

#include <QString>

#include "playlist/Failure.h"

namespace tovrane {

// The application title: the task-bar label and every failure box's caption.
inline constexpr char kTitle[] = "Tovrane";

// The message as the failure box shows it: "." appended when the last byte
// is above "." (0x2E) as an unsigned byte.
std::string WithPeriod(std::string message);

// Shows the failure box (caption Title, error icon, one OK button) modally.
void ReportFailure(const std::string& message);

template <class Handler>
void Guard(Handler&& handler) noexcept
{
    try {
        try {
            handler();
        } catch (const Failure& failure) {
            ReportFailure(failure.Message());
        } catch (const std::exception& error) {
            ReportFailure(error.what());
        }
    } catch (...) {
        // Reporting itself failed (no memory for a box): nothing left to
        // tell the user with, and unwinding into Qt is worse.
    }
}

}  // namespace tovrane
