/*
 * Encodes interleaved 16-bit samples to an Ogg Vorbis file held in memory. Header packets go out
 * first, then the samples pass in chunks through analysis, the bitrate stage and the Ogg stream,
 * whose finished pages are appended to one string.
 */
#include "engine/audio/SoundOggWriter.h"

#include <vorbis/vorbisenc.h>

namespace soundtest {

std::string OggVorbisBytes(const std::vector<int16_t>& samples, int channels, int sampleRate) {
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    // A setup the encoder refuses gives an empty string, which callers can test for.
    if (vorbis_encode_init_vbr(&info, channels, sampleRate, 0.5f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);

    auto writePage = [&](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing, unlike pageout, forces out a part-filled page, so audio starts on a fresh page as
    // Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const size_t chunk = 1024;
    size_t done = 0;
    bool end = false;
    while (!end) {
        // 22050 frames give 21 chunks of 1024, one of 546, then 0, which tells the encoder that
        // the input has ended.
        const size_t n = frames - done < chunk ? frames - done : chunk;
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // Splits the interleaved samples into one float array per channel, scaled to [-1, 1):
            // -32768 becomes -1.0, 16384 becomes 0.5.
            for (size_t f = 0; f < n; ++f)
                for (int c = 0; c < channels; ++c)
                    buffer[c][f] = samples[(done + f) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
        // The loop above has drained every block by now, so stop even if no end-of-stream page
        // came out; the flush below writes what remains.
        if (n == 0)
            end = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage(page);

    // The info goes last because the dsp state points to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace soundtest
