// The sound card's output on the audio thread: plays what the page sends and
// reports, every few blocks and after a gap, which stream sample started at
// which sample of the audio context (its currentFrame).
import { StreamQueue } from './audio-queue.js';

const kReportEvery = 16;  // blocks of 128 samples (46 ms at 44.1 kHz)

class StreamPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.queue = new StreamQueue(options.processorOptions.channels);
    this.blocks = 0;
    this.gap = true;
    this.gaps = 0;  // blocks cut short since the stream began
    this.port.onmessage = (event) => this.queue.push(event.data);
  }

  process(inputs, outputs) {
    const before = this.queue.played;
    const done = this.queue.pull(outputs[0]);
    const short = done < outputs[0][0].length;
    if (short && before > 0) ++this.gaps;
    if (done > 0 && (this.gap || ++this.blocks % kReportEvery === 0))
      this.port.postMessage({ stream: before, sample: currentFrame, played: this.queue.played, gaps: this.gaps });
    this.gap = short;
    return true;
  }
}

registerProcessor('zd-stream', StreamPlayer);
