/*
 * Holds the registered services pointer, null until setInstance is called.
 */
#include "scene/kzdocumentservices.h"

namespace {

KZDocumentServices *documentServicesInstance = nullptr;

} // namespace

KZDocumentServices::~KZDocumentServices()
{
    // Destroying an object that is not the registered one leaves the registration alone.
    if (documentServicesInstance == this)
        documentServicesInstance = nullptr;
}

KZDocumentServices *KZDocumentServices::instance()
{
    return documentServicesInstance;
}

void KZDocumentServices::setInstance(KZDocumentServices *services)
{
    documentServicesInstance = services;
}
