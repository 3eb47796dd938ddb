#include "render/kzrenderer.h"

KZRenderer *KZRenderer::instance()
{
    return nullptr;
}

void KZRenderer::makeShareContextCurrent()
{
}

void KZRenderer::doneShareContext()
{
}
