#pragma once

// What the file-list tests share: an output folder with real files, entries of the real file
// lists, and the list itself in a window, set up and opened as the recording panel does.
#include "files/MainFileManagerView.h"
#include "files/QZFileManagerTableModel.h"
#include "files/QZFileManagerTableView.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZFileManager/QZImageFileEntity.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace FileListTest {

// A file of the given size whose modification time lies the given seconds in the past (the
// lists are ordered newest first by it).
inline QString makeFile(const QString &folder, const QString &name, qint64 bytes, int secondsAgo)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray(bytes, 'x'));
    file.flush(); // so that closing writes nothing more and leaves the time alone
    file.setFileTime(
        QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
    return path;
}

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
        ASSERT_TRUE(m_folder.isValid());
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        AppSettings::SetRecordFileArray({});
        AppSettings::SetScreenshotFileArray({});
        AppSettings::SetLastRecordFileListShow(true);
        AppSettings::SetShowAlertWhenDeleteFileEnable(true);
        m_window.resize(520, 460);
        m_list = MainFileManagerView::LoadFromNib(&m_window);
        ASSERT_TRUE(m_list);
        m_list->setGeometry(0, 0, 520, 460);
        m_window.show();
        m_list->customInit();
    }

    QString folder() const { return m_folder.path(); }

    std::shared_ptr<QZFileEntity> record(const QString &name, qint64 bytes, int secondsAgo)
    {
        return QZMediaFileEntity::initWithMediaFilePath(
            makeFile(folder(), name, bytes, secondsAgo));
    }
    std::shared_ptr<QZFileEntity> still(const QString &name, qint64 bytes, int secondsAgo)
    {
        return QZImageFileEntity::initWithImageFilePath(
            makeFile(folder(), name, bytes, secondsAgo));
    }

    // As the recording panel opens the list.
    void open()
    {
        m_list->viewWillOpen();
        m_list->viewDidOpen();
    }

    // Deleted rows fade out before they leave the table.
    void waitForDeletedRows()
    {
        ASSERT_TRUE(TestSupport::pumpUntil([this] { return !m_list->isFadingRows(); }));
    }

    // What the table shows in a column, row by row; sizes without the spaces that align them.
    QStringList shownColumn(int column) const
    {
        QStringList texts;
        auto *model = m_list->fileTable()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->data(model->index(row, column), Qt::DisplayRole).toString();
            texts << (column == 2 ? text.trimmed() : text);
        }
        return texts;
    }
    QStringList shownNames() const { return shownColumn(0); }

    static QStringList listedPaths(const AppSettings::FileEntityList &list)
    {
        QStringList paths;
        for (const auto &entry : list)
            paths << entry->filePath();
        return paths;
    }

    QTemporaryDir m_folder;
    QZCustomWindow m_window;
    MainFileManagerView *m_list = nullptr;
};

} // namespace FileListTest
