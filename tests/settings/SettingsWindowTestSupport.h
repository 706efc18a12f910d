#pragma once
// What the settings windows' tests share: presses and typing through XTest, the layout check,
// and running a test on an X server of its own with a window manager.
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/support/PrivateDisplayTest.h"

#include <QAbstractButton>
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline ::testing::AssertionResult xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return ::testing::AssertionFailure()
            << "xdotool " << arguments.join(u' ').toStdString() << " failed";
    return ::testing::AssertionSuccess();
}

// A press and release at the centre of where the widget is drawn, once the application has
// received them there.
inline ::testing::AssertionResult clickWithXTest(const QWidget *widget)
{
    return WindowLayoutCheck::clickWithXTest(widget);
}

// Selects all of the focused field's text and types over it.
inline ::testing::AssertionResult typeWithXTest(const QString &text)
{
    if (auto ready = WindowLayoutCheck::waitForKeyboardFocus(); !ready)
        return ready;
    if (auto result = xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+a") }); !result)
        return result;
    if (text.isEmpty())
        return xdotool({ QStringLiteral("key"), QStringLiteral("BackSpace") });
    return WindowLayoutCheck::typeWithXTest(text);
}

inline std::string describe(const QWidget *w)
{
    QString name;
    if (const auto *label = qobject_cast<const QLabel *>(w))
        name = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        name = button->text();
    const QRect r = w->geometry();
    return QStringLiteral("%1 \"%2\" (%3,%4 %5x%6)")
        .arg(QString::fromLatin1(w->metaObject()->className()), name)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// Controls outside their window, over a sibling, or with a text wider than they are.
inline void collectFaults(
    const QWidget *top, const QWidget *parent, std::vector<std::string> &faults)
{
    std::vector<const QWidget *> shown;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(top) || child->size().isEmpty())
            continue;
        shown.push_back(child);
        if (!top->rect().contains(QRect(child->mapTo(top, QPoint(0, 0)), child->size())))
            faults.push_back("outside its window: " + describe(child));
        else if (!parent->rect().contains(child->geometry()))
            faults.push_back("outside its parent: " + describe(child));
        int needed = 0;
        if (const auto *label = qobject_cast<const QLabel *>(child))
            needed = label->fontMetrics().horizontalAdvance(label->text());
        else if (const auto *button = dynamic_cast<const QZHoverButton *>(child))
            needed = button->text().isEmpty() ? 0 : button->sizeHint().width() - 24;
        else if (const auto *check = dynamic_cast<const QZCheckHoverButton *>(child))
            needed = check->sizeHint().width();
        if (needed > child->width())
            faults.push_back("text wider than its control: " + describe(child));
        // a scroll area shows a part of its document at a time: the document is checked whole
        if (const auto *area = qobject_cast<const QScrollArea *>(child); area && area->widget()) {
            collectFaults(area->widget(), area->widget(), faults);
            continue;
        }
        collectFaults(top, child, faults);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            // layers of one picture (and a selection mark behind its button) share their frame
            if (shown[i]->geometry() != shown[j]->geometry()
                && shown[i]->geometry().intersects(shown[j]->geometry()))
                faults.push_back("overlap: " + describe(shown[i]) + " and " + describe(shown[j]));
}

inline std::string layoutFaults(const QWidget *window)
{
    std::vector<std::string> faults;
    collectFaults(window, window, faults);
    std::string all;
    for (const std::string &fault : faults)
        all += "\n  " + fault;
    return all;
}
