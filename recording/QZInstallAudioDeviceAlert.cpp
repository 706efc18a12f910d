#include "recording/QZInstallAudioDeviceAlert.h"

#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInInstaller.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZInputBlocker.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/DispatchQueue.h"
#include "recording/QZInstallAudioDeviceAlertView.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>

namespace {

// The sheet hangs from the top of its parent's window, a little below the top edge.
constexpr int kSheetTopInset = 28;

QZInstallAudioDeviceAlert::RelaunchHandler &relaunchHandler()
{
    static QZInstallAudioDeviceAlert::RelaunchHandler handler;
    return handler;
}

QZInstallAudioDeviceAlert::Installer &installerForTesting()
{
    static QZInstallAudioDeviceAlert::Installer installer;
    return installer;
}

const QString kInstallEndLine = QStringLiteral("==========安装虚拟声卡结束==========");

} // namespace

std::shared_ptr<QZInstallAudioDeviceAlert> QZInstallAudioDeviceAlert::init()
{
    return std::make_shared<QZInstallAudioDeviceAlert>();
}

QZInstallAudioDeviceAlert::QZInstallAudioDeviceAlert() = default;

QZInstallAudioDeviceAlert::~QZInstallAudioDeviceAlert()
{
    m_parentBlocker.reset();
    // the view belongs to the sheet once it is in one; alone it is ours
    if (mAlertView && !mAlertView->parent())
        delete mAlertView.data();
}

QZInstallAudioDeviceAlertView *QZInstallAudioDeviceAlert::alertView()
{
    if (!mAlertView)
        mAlertView = QZInstallAudioDeviceAlertView::loadForNib();
    return mAlertView.data();
}

QZSubWindow *QZInstallAudioDeviceAlert::sheetWindow() const
{
    return m_sheet.get();
}

void QZInstallAudioDeviceAlert::ShowInstallAudioDeviceAlertSheetWithParentWindow(QWidget *parent)
{
    if (m_sheet)
        return; // one sheet per controller
    m_sheet = QZSubWindow::LoadFromNib();
    if (!m_sheet)
        return;
    m_sheet->setHasTitleBar(false);
    m_sheet->addDocumentView(alertView());

    // the sheet keeps its controller for as long as it is up
    m_keepAlive = weak_from_this().lock();

    alertView()->setAudioDeviceNoFoundButtonBlock_auidoDeviceInstallCompleted(
        [this](qint64 code) {
            if (code != 1)
                endSheet();
            else
                beginInstall();
        },
        [](qint64) {
            DispatchQueue::main().after(std::chrono::milliseconds(kRelaunchDelayMs),
                [] { QZInstallAudioDeviceAlert::relaunchApplication(); });
        });

    // as a sheet: hung from the top of the parent's window, moving with it, the parent's input
    // held back until the sheet ends
    m_parent = parent ? parent->window() : nullptr;
    if (QWidget *owner = m_parent.data()) {
        const QRect frame = owner->geometry();
        m_sheet->move(frame.x() + (frame.width() - m_sheet->width()) / 2, frame.y() + kSheetTopInset);
        QZWindowLevelRegistry::shared().addChildWindow(owner, m_sheet.get());
        m_parentBlocker = std::make_unique<QZInputBlocker>(
            [owner = QPointer<QWidget>(owner)](const QWidget *window) { return window == owner; });
    } else {
        QZDialogPresenter::centreOverParent(m_sheet.get(), nullptr);
    }
    m_sheet->makeKeyAndOrderFront();
}

void QZInstallAudioDeviceAlert::beginInstall()
{
    CommLog::I(QStringLiteral("==========开始安装虚拟声卡=========="));
    alertView()->setAlertState(kInstallAudioDeviceAlertStateInstalling);

    // the callbacks hold the controller, so the sheet outlives its caller's reference
    auto self = m_keepAlive;
    auto view = mAlertView;
    auto progress = [self, view](int percent) {
        DispatchQueue::main().async([self, view, percent] {
            if (view)
                view->updateInstallingProgress(percent);
        });
    };
    auto failed = [self, view](const QString &message) {
        DispatchQueue::main().after(std::chrono::milliseconds(kResultDelayMs), [self, view, message] {
            if (view) {
                view->setAlertState(kInstallAudioDeviceAlertStateFinished);
                view->updateAudioDeviceInstallState(false);
            }
            CommLog::E(QStringLiteral("声卡安装失败：%1").arg(message));
            CommLog::I(kInstallEndLine);
        });
    };
    auto completed = [self, view] {
        DispatchQueue::main().after(std::chrono::milliseconds(kResultDelayMs), [self, view] {
            if (view) {
                view->setAlertState(kInstallAudioDeviceAlertStateFinished);
                view->updateAudioDeviceInstallState(true);
            }
            CommLog::E(QStringLiteral("声卡安装成功"));
            CommLog::I(kInstallEndLine);
        });
    };
    if (const Installer installer = installerForTesting())
        installer(progress, failed, completed);
    else
        AudioPlugInInstaller::AsyncInstallPlugInSilentWithInstallProgressBlock_failedBlock_completedBlock(
            progress, failed, completed);
}

void QZInstallAudioDeviceAlert::endSheet()
{
    m_parentBlocker.reset();
    if (m_sheet) {
        if (m_parent)
            QZWindowLevelRegistry::shared().removeChildWindow(m_parent.data(), m_sheet.get());
        m_sheet->close();
    }
    // let go of the controller once the button's call has returned
    DispatchQueue::main().async([keep = std::exchange(m_keepAlive, nullptr)] { });
}

void QZInstallAudioDeviceAlert::setRelaunchHandler(RelaunchHandler handler)
{
    relaunchHandler() = std::move(handler);
}

void QZInstallAudioDeviceAlert::relaunchApplication()
{
    if (const RelaunchHandler handler = relaunchHandler()) {
        handler();
        return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // The new instance waits for this one to be gone before it looks for a running instance;
    // otherwise it could find this one still answering and leave at once.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("STILLCAST_RELAUNCH_AFTER_PID"),
        QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    if (!process.startDetached()) {
        CommLog::E(QStringLiteral("(QZInstallAudioDeviceAlert) relaunch failed: %1").arg(program));
        return;
    }
    CommLog::I(QStringLiteral("(QZInstallAudioDeviceAlert) relaunching %1").arg(program));
    QCoreApplication::quit();
}

void QZInstallAudioDeviceAlert::setInstallerForTesting(Installer installer)
{
    installerForTesting() = std::move(installer);
}
