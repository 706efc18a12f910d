/*
 * Opens a rename sheet on a parent window, sends it keys and clicks, and checks how it ends and
 * what it answers. The shared fixture builds the parent with a button behind the sheet, and
 * begin() opens the sheet and records each end as a pair of sheet and code. A test sets the name
 * or the entry first, calls begin(), sends its input, and then reads the result from the sheet,
 * which still answers after it has closed.
 */
#include "foundation/QZRenameWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QZRenameWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language is set before the sheet is loaded, because a test compares its texts with
        // the English "Rename" and "OK".
        ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
        parent.resize(700, 500);
        parentButton = new QPushButton(QStringLiteral("behind"), &parent);
        QObject::connect(parentButton, &QPushButton::clicked, [this] { ++parentClicks; });
        parent.show();
        sheet = QZRenameWindow::loadForNib();
        ASSERT_TRUE(sheet);
    }

    void begin()
    {
        sheet->beginSheetForWindow(&parent,
            [this](QZRenameWindow *ended, int code) { endings << qMakePair(ended, code); });
        // Opening ends with the name field focused. Waiting for that here lets the tests send keys
        // straight away.
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return sheet->renameTextField()->hasFocus(); }));
    }

    QWidget parent;
    QPushButton *parentButton = nullptr;
    int parentClicks = 0;
    // Declared after parent, so it is destroyed first, while the window it was opened on still
    // exists.
    std::unique_ptr<QZRenameWindow> sheet;
    // Comparing the whole list, not just its last entry, also shows that the sheet reported its
    // end once.
    QList<QPair<QZRenameWindow *, int>> endings;
};

TEST_F(QZRenameWindowTest, ReturnEndsLikeOkAndEscapeLikeCancel)
{
    const struct
    {
        const char *name;
        Qt::Key key;
        int code;
        bool canceled;
    } kCases[] = {
        { "Return", Qt::Key_Return, 1, false },
        { "Enter", Qt::Key_Enter, 1, false },
        { "Escape", Qt::Key_Escape, 0, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // One sheet serves all three rounds, so the endings of the round before are dropped, and
        // each round also needs the sheet to open again after it has ended.
        endings.clear();
        sheet->setFileName(QStringLiteral("Task 1"));
        begin();
        QTest::keyClick(sheet->renameTextField(), c.key);
        EXPECT_EQ(endings, (QList<QPair<QZRenameWindow *, int>> { { sheet.get(), c.code } }));
        EXPECT_EQ(sheet->isCanceled(), c.canceled);
        EXPECT_FALSE(sheet->isVisible());
    }
}

TEST_F(QZRenameWindowTest, TabSelectsTheWholeNameAndStaysInTheField)
{
    sheet->setFileName(QStringLiteral("2026-12-18_101500"));
    begin();
    // End drops the selection made on opening, so the selection found after Tab can only come from
    // Tab.
    QTest::keyClick(sheet->renameTextField(), Qt::Key_End);
    EXPECT_FALSE(sheet->renameTextField()->hasSelectedText());
    QTest::keyClick(sheet->renameTextField(), Qt::Key_Tab);
    EXPECT_TRUE(sheet->renameTextField()->hasFocus());
    EXPECT_EQ(sheet->renameTextField()->selectedText(), QStringLiteral("2026-12-18_101500"));
    EXPECT_TRUE(endings.isEmpty());
    sheet->actionForCancel();
}

TEST_F(QZRenameWindowTest, ShowsTheEntrysTitleSelectedAndAnswersTheEditedText)
{
    const QString path
        = QDir(TestSupport::processFolder()).filePath(QStringLiteral("2026-12-18_101500.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto entity = QZMediaFileEntity::initWithMediaFilePath(path);
    ASSERT_TRUE(entity);
    sheet->setFileEntity(entity);
    EXPECT_EQ(sheet->renameTextField()->text(), entity->fileTitle());
    begin();
    EXPECT_EQ(sheet->renameTextField()->selectedText(), entity->fileTitle());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Rename"));
    EXPECT_EQ(sheet->btnOK()->title(), QStringLiteral("OK"));

    // Typing replaces the title only because it is wholly selected; otherwise the new text would
    // be added to "2026-12-18_101500".
    QTest::keyClicks(sheet->renameTextField(), QStringLiteral("Holiday"));
    QTest::mouseClick(sheet->btnOK(), Qt::LeftButton);
    EXPECT_EQ(endings.size(), 1);
    EXPECT_EQ(sheet->newRenameString(), QStringLiteral("Holiday"));
    EXPECT_EQ(sheet->fileEntity(), entity);
    EXPECT_EQ(entity->fileTitle(), QStringLiteral("2026-12-18_101500"))
        << "the sheet renames nothing";
}

TEST_F(QZRenameWindowTest, EntryRemovedWhileTheSheetIsOpenIsNotKeptAlive)
{
    const QString path = QDir(TestSupport::processFolder()).filePath(QStringLiteral("gone.mp4"));
    auto entity = QZMediaFileEntity::initWithMediaFilePath(path);
    std::weak_ptr<QZFileEntity> watch = entity;
    sheet->setFileEntity(entity);
    begin();
    entity.reset(); // the list dropped it
    EXPECT_TRUE(watch.expired());
    QTest::keyClick(sheet->renameTextField(), Qt::Key_Return);
    // The entry is gone but the text stays in the field, so the answer is still "gone", and a
    // caller has to expect a null entry beside a usable name.
    EXPECT_EQ(sheet->fileEntity(), nullptr);
    EXPECT_EQ(sheet->newRenameString(), QStringLiteral("gone"));
}

TEST_F(QZRenameWindowTest, ParentTakesNoInputWhileTheSheetIsOpen)
{
    begin();
    QTest::mouseClick(parentButton, Qt::LeftButton);
    EXPECT_EQ(parentClicks, 0);
    QTest::mouseClick(sheet->btnCancel(), Qt::LeftButton);
    EXPECT_TRUE(sheet->isCanceled());
    // The same click counts once the sheet has ended, which shows that the 0 above was due to the
    // open sheet and not to a dead button.
    QTest::mouseClick(parentButton, Qt::LeftButton);
    EXPECT_EQ(parentClicks, 1);
}

} // namespace
