#include "run/ToolRun.h"

using namespace quorvel;

UpdateRequest toolRequest(const std::string& imagePath, const std::string& port, bool enforceDatabase,
                          const std::atomic<bool>* cancel)
{
    UpdateRequest request;
    request.imagePath = imagePath;
    request.autoDetectPort = port.empty();
    if (!port.empty())
        request.portText = port;
    request.portTextByName = true; // the tool reads port names the same on every platform
    request.enforceDatabase = enforceDatabase;
    // A file cut short is refused before any port is opened, let alone written to.
    request.checkImageFirst = true;
    request.cancel = cancel;
    return request;
}

UpdateResult runOperation(CliCommand command, Updater& updater, const UpdateRequest& request)
{
    return command == CliCommand::Update ? updater.update(request) : updater.reportVersion(request);
}
