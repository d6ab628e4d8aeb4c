#include "fullPass.h"

#include "moxelFilter.h"

QImage fullPass(const QImage& picture, const filterParameters& parameters)
{
    moxelFilter fresh(parameters);
    fresh.setImage(picture);
    return fresh.resultImage();
}
