#include "Kavo/app/InformOnlyUpdateEngine.h"

namespace kavo {

void InformOnlyUpdateEngine::start(Delegate& delegate)
{
    m_delegate = &delegate;
}

} // namespace kavo
