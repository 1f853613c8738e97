// Releasing what binding created.
#include "Effects/EffectInterfaces.h"

namespace D3DX11Effects {

// Binding creates no Direct3D object yet (see BindToDevice), so there is nothing to release
// here; the effect's views and load-time objects are released by the destructor.
void CEffect::ReleaseDeviceObjects() {}

}  // namespace D3DX11Effects
