// The built-in effect factory: the one place where a type number becomes a processor.

#include "InternalPlugin.h"

InternalPlugin* InternalPlugin::CreatePluginInstance (int type)
{
    std::unique_ptr<InternalPlugin> created;

    switch (type)
    {
        default:        break;
    }

    // Registers whatever the constructor left unregistered; nothing twice.
    if (created != nullptr)
        created->initParams();

    return created.release();
}
