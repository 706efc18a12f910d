#include "libs/QZCommonUtils/CommVistaroUpload.h"

#include "libs/QZCommonUtils/CommUtils.h"

CommVistaroUpload &CommVistaroUpload::vistaroUpload()
{
    static CommVistaroUpload *instance = new CommVistaroUpload;
    return *instance;
}

// The client proper is not built yet: every upload is refused as a service not set up.
void CommVistaroUpload::uploadData_uploadBackgroundWithBlcok_uploadProgress_uploadSuccess(
    std::shared_ptr<VistaroUpload>, TaskBlock task, ProgressBlock, FinishedBlock)
{
    if (task)
        task(CommUtils::notSetUpError(), {});
}
