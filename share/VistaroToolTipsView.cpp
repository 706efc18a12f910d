/*
 * Shows the explanations of the four privacy choices as a column of headings, each followed by its
 * text. The constructor adds the pairs in reading order, and addPair creates both labels in the
 * language loaded at that moment.
 */
#include "share/VistaroToolTipsView.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "share/QZShareFormStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Narrow enough to sit beside the form, wide enough for a line of about 40 characters.
constexpr int kTextWidth = 260;

} // namespace

VistaroToolTipsView::VistaroToolTipsView(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    addPair(column, "Public", "PrivacyPublicTip");
    addPair(column, "UploadUnPublic", "PrivacyUnPublicTip");
    addPair(column, "UploadProtected", "PrivacyProtectTip");
    addPair(column, "Private", "PrivacyPrivateTip");
    // Sized after the labels are in; 260 of text plus two margins of 12 makes it 284 wide.
    resize(sizeHint());
}

void VistaroToolTipsView::addPair(QVBoxLayout *column, const char *headingId, const char *textId)
{
    for (const char *id : { headingId, textId }) {
        QLabel *label = QZShareFormStyle::label(this, CommLang::GetAppLang(QLatin1String(id)));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(171, 171, 171));
        label->setPalette(palette);
        label->setWordWrap(true);
        label->setMinimumWidth(kTextWidth);
        label->setMaximumWidth(kTextWidth);
        // Compares pointers, not characters, so the two ids must be different strings for only the
        // heading to become bold.
        if (id == headingId) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
        column->addWidget(label);
    }
}
