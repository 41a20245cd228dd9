#pragma once
// The error the wizard control raises on invalid use.

#include <stdexcept>
#include <string>

class ETorviWizardError : public std::runtime_error {
  public:
    explicit ETorviWizardError(const std::string& Message) : std::runtime_error(Message) {}
};
