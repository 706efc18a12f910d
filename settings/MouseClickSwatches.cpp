/*
 * Carries a choice of click colour into the settings and onto the four swatches. A fixed colour is
 * stored directly; the user's own comes from a modal panel run by runChooser and then goes through
 * applyUserColor. Both ways end in markChosen, which moves the selection mark. No state is kept
 * here, and the functions use the swatch pointers unchecked, so all four have to be set.
 */
#include "settings/MouseClickSwatches.h"

#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "settings/MouseClickCustomColorButton.h"
#include "settings/MouseClickMultImageButton.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace MouseClickSwatches {

namespace {

// the colour panel is raised above the settings window once it is up
constexpr int kColorPanelLevelDelayMs = 100;

// The colour panel; its window's close button applies the colour it shows, as OK does.
class ClickColorPanel : public QColorDialog
{
public:
    using QColorDialog::QColorDialog;
    bool closedByWindow = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // Closing the window ends the dialog as rejected, just as Cancel does; this flag lets
        // chooseUserColor tell the two apart.
        closedByWindow = true;
        QColorDialog::closeEvent(event);
    }
};

QColor fixedColor(const QString &identifier)
{
    if (identifier == kMouseClickColorBlueId)
        return MouseClickEntity::blueColor();
    if (identifier == kMouseClickColorYellowId)
        return MouseClickEntity::yellowColor();
    // Red is also the answer for an identifier that is not known here.
    return MouseClickEntity::redColor();
}

} // namespace

void chooseFixedColor(const Swatches &swatches, const QString &identifier)
{
    auto entity = std::make_shared<MouseClickEntity>(fixedColor(identifier), identifier);
    AppSettings::SetMouseClickColorEntity(entity);
    markChosen(swatches, entity);
}

void chooseUserColor(const Swatches &swatches, QWidget *owner)
{
    const auto stored = AppSettings::MouseClickColorEntity();
    // The panel opens on the stored colour only if that is the user's own; after a fixed choice
    // such as blue it opens on red.
    const QColor start = stored && stored->identifier() == kMouseClickColorUserDefineId
        ? stored->clickColor()
        : MouseClickEntity::redColor();
    ClickColorPanel panel(start, owner);
    panel.setObjectName(QStringLiteral("clickColorPanel"));
    const int code = runChooser(&panel, owner, kColorPanelLevelDelayMs, 1);
    // The panel is a local object and still exists after exec() returns, so its colour can be read
    // here. Cancel changes nothing.
    if (code == QDialog::Accepted || panel.closedByWindow)
        applyUserColor(swatches, panel.currentColor());
}

void applyUserColor(const Swatches &swatches, const QColor &color)
{
    if (!color.isValid())
        return;
    swatches.userDefine->setClickColor(color);
    auto entity = std::make_shared<MouseClickEntity>(color, kMouseClickColorUserDefineId);
    AppSettings::SetMouseClickColorEntity(entity);
    // Stored a second time as the user's own colour. chooseFixedColor writes only the current
    // choice, so a later fixed choice does not overwrite this one.
    AppSettings::SetUserDefineMouseClickColorEntity(entity);
    markChosen(swatches, entity);
}

void markChosen(const Swatches &swatches, const std::shared_ptr<MouseClickEntity> &entity)
{
    if (!entity)
        return;
    const std::pair<QString, MouseClickMultImageButton *> byId[] = {
        { kMouseClickColorRedId, swatches.red },
        { kMouseClickColorBlueId, swatches.blue },
        { kMouseClickColorYellowId, swatches.yellow },
        { kMouseClickColorUserDefineId, swatches.userDefine },
    };
    const QString id = entity->identifier();
    // Checked before any swatch is touched: an unknown identifier would otherwise match none and
    // clear every mark. With the blue identifier, blue is selected and the other three are
    // deselected.
    if (std::none_of(std::begin(byId), std::end(byId),
            [&](const auto &swatch) { return swatch.first == id; }))
        return;
    for (const auto &[swatchId, swatch] : byId)
        swatch->setSelected(swatchId == id);
}

void setEnabled(const Swatches &swatches, bool enable)
{
    // The casts give the list one element type, since the swatches are of different classes.
    for (QWidget *swatch : { static_cast<QWidget *>(swatches.red),
             static_cast<QWidget *>(swatches.blue), static_cast<QWidget *>(swatches.yellow),
             static_cast<QWidget *>(swatches.userDefine) })
        swatch->setEnabled(enable);
}

// Runs the panel modally and returns its result code. With an owner, the panel is registered as
// its child window for that time and raised above it after the delay: an owner at level 3 and
// levelAbove 1 put it at 4. Without an owner both are skipped.
int runChooser(QDialog *panel, QWidget *owner, int levelDelayMs, long long levelAbove)
{
    QZWindowLevelRegistry &registry = QZWindowLevelRegistry::shared();
    QPointer<QDialog> guard(panel);
    QPointer<QWidget> page(owner);
    // Started before exec(), which blocks; the timer fires inside the panel's own event loop. With
    // the panel as context it is dropped if the panel goes first.
    QTimer::singleShot(levelDelayMs, panel, [guard, page, levelAbove] {
        if (guard && page)
            QZWindowLevelRegistry::shared().setLevel(
                guard, QZWindowLevelRegistry::shared().level(page) + levelAbove);
    });
    if (owner)
        registry.addChildWindow(owner, panel);
    const int code = panel->exec();
    // The guard is null if the panel was destroyed while it ran, and then the pointer must not be
    // used again.
    if (owner && guard)
        registry.removeChildWindow(owner, panel);
    return code;
}

} // namespace MouseClickSwatches
