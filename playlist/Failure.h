// Failure: the one way any operation of Tovrane reports that it could not do
// its work. It carries the message that the failure box shows, nothing else.
#pragma once

#include <exception>
#include <string>

namespace tovrane {

class Failure : public std::exception {
public:
    explicit Failure(std::string message) : message_(std::move(message)) {}

    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace tovrane
