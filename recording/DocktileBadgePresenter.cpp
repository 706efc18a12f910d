/*
 * Keeps one plain pointer to the registered presenter; the object stays its owner's to delete.
 */
#include "recording/DocktileBadgePresenter.h"

namespace {
DocktileBadgePresenter *g_presenter = nullptr; // main thread only
}

void DocktileBadgePresenter::setDefaultPresenter(DocktileBadgePresenter *presenter)
{
    g_presenter = presenter;
}

DocktileBadgePresenter *DocktileBadgePresenter::defaultPresenter()
{
    return g_presenter;
}
