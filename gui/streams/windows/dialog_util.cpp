/*
 * Turns string table numbers and UTF-8 text into what Qt widgets take, and sizes list columns from
 * font measurements.
 */
#include "gui/streams/windows/dialog_util.h"

#include "gui/shell/core/host.h"
#include "gui/shell/core/strings.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <algorithm>

QString Text(int id)
{
    return QString::fromUtf8(LoadString(id));
}

std::string EditText(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

void SetEditText(QLineEdit* edit, const std::string& text)
{
    edit->setText(QString::fromStdString(text));
}

void Warn(int id)
{
    AskUser(LoadString(id), Buttons::Ok, BoxIcon::Warning);
}

void SetListColumns(QTreeWidget* list, const std::vector<ListColumn>& columns, int width)
{
    QStringList headings;
    for (const ListColumn& c : columns)
        headings << Text(c.heading);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(headings);
    const QFontMetrics metrics(list->font());
    // The header's own margins around its text.
    const int margin = 2 * list->style()->pixelMetric(QStyle::PM_HeaderMargin) + 8;
    int used = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ListColumn& c = columns[i];
        const int heading = metrics.horizontalAdvance(headings[static_cast<int>(i)]) + margin;
        // With a margin of 16, a heading 50 pixels wide, a sample of 70 and 10 extra, the column
        // gets max(66, 86) + 10 = 96.
        int w = std::max(heading, metrics.horizontalAdvance(QString::fromUtf8(c.sample)) + margin) + c.extra;
        // The last column ignores its sample and extra. With 300 of 420 used it gets 120, or its
        // heading's width if that is larger, and the columns together are then wider than asked.
        if (i + 1 == columns.size())
            w = std::max(heading, width - used);
        list->setColumnWidth(static_cast<int>(i), w);
        used += w;
        list->headerItem()->setTextAlignment(static_cast<int>(i),
                                             c.centred ? Qt::AlignCenter : Qt::AlignLeft);
    }
    list->header()->setStretchLastSection(true);
}

QFont AddressFont()
{
    QFont font("Courier New", 9);
    // The hint makes Qt look for another fixed-pitch font where Courier New is absent.
    font.setStyleHint(QFont::TypeWriter);
    return font;
}
