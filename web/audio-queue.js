// The sound stream between the program and the output: chunks of planar
// float samples in the order the program rendered them, played out a block
// at a time. It tells which stream sample went out at which output sample, so
// that the page can say how much of the stream the listener has heard.
export class StreamQueue {
  constructor(channels) {
    this.channels = channels;
    this.chunks = [];  // each: an array of Float32Array, one per channel
    this.offset = 0;   // samples of the first chunk already played
    this.played = 0;   // stream samples played so far
  }

  push(chunk) {
    if (chunk.length === this.channels && chunk[0].length > 0) this.chunks.push(chunk);
  }

  // Fills `out` (one Float32Array per output channel) and returns the
  // number of stream samples it took; the rest of `out` is silence.
  pull(out) {
    const count = out[0].length;
    let done = 0;
    while (done < count && this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const n = Math.min(count - done, chunk[0].length - this.offset);
      for (let c = 0; c < out.length; ++c)
        out[c].set(chunk[Math.min(c, this.channels - 1)].subarray(this.offset, this.offset + n), done);
      done += n;
      this.offset += n;
      if (this.offset === chunk[0].length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    for (let c = 0; c < out.length; ++c) out[c].fill(0, done);
    this.played += done;
    return done;
  }
}
