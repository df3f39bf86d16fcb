/*
 * End node of the graph: it takes the engine's output format, or stereo at 44.1 kHz with no
 * engine, and renders nothing of its own.
 */
#include "platform/audio/AudioOutputNode.h"

#include "platform/audio/AudioEngine.h"

namespace tactivo::platform {

std::shared_ptr<AudioOutputNode> AudioOutputNode::make()
{
    return std::shared_ptr<AudioOutputNode>(new AudioOutputNode());
}

AudioFormat AudioOutputNode::outputFormat(std::uint32_t) const
{
    if (engine())
        return engine()->outputFormat();
    return AudioFormat::standard(44100.0, 2);
}

} // namespace tactivo::platform
