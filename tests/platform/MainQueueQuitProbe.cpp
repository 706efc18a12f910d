// A process of its own that leaves with main-queue work still waiting, some of it holding a
// window, as an application does when its quit comes right after a click queued such work.
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    auto app = std::make_unique<QApplication>(argc, argv);
    auto window = std::make_shared<QWidget>();
    window->show();
    DispatchQueue::main().async([window] { std::puts("ran"); });
    DispatchQueue::main().async([label = std::make_shared<QWidget>()] { });
    window.reset();
    app.reset();
    std::puts("left");
    return 0;
}
