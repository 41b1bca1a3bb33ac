// What the harnesses of the development environment's files share: an
// error box that keeps quiet (the reader's reports would fill the run), and
// the file's bytes read back.
#pragma once

#include <string>

#include "gui/shell/core/error.h"

namespace fuzz {

class Quiet_error_box : public IErrorBox {
public:
    void ShowErrorBox(const std::string&, const std::string& text) override
    {
        ++reports;
        last = text;
    }
    std::string last;
    unsigned long reports = 0;
};

}  // namespace fuzz
