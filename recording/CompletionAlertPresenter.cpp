/*
 * Keeps the registered presenter in one plain pointer: registering replaces it, nullptr clears it,
 * and nothing here deletes it.
 */
#include "recording/CompletionAlertPresenter.h"

namespace {
CompletionAlertPresenter *g_presenter = nullptr; // main thread only
}

void CompletionAlertPresenter::setDefaultPresenter(CompletionAlertPresenter *presenter)
{
    g_presenter = presenter;
}

CompletionAlertPresenter *CompletionAlertPresenter::defaultPresenter()
{
    return g_presenter;
}
