/*
 * Supplies the system's fixed-pitch font, with a typewriter hint for substitution.
 */
#include "gui/shell/frame/fonts.h"

#include <QFontDatabase>

QFont FixedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}
