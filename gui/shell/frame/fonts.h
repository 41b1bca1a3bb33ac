// Where the kit named platform fonts, the environment uses the system's
// fixed-pitch font, so that columns of output line up.
#pragma once

#include <QFont>

QFont FixedFont();
