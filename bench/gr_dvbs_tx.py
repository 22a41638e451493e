# GNU Radio's DVB-S transmitter chain, as gr-dtv's dvbs_tx example, without GUI or radio:
# TS file in, cf32 at 2 samples per symbol out, rate 1/2, roll-off 0.35. Shared by the bench
# scripts that compare against it or take it as an independent source of signals.
import sys
from gnuradio import blocks, dtv, filter, gr
from gnuradio.filter import firdes


def transmit(src, dst, samp_rate=2e6):
    tb = gr.top_block()
    chain = [
        blocks.file_source(gr.sizeof_char, src, False),
        dtv.dvbt_energy_dispersal(1),
        dtv.dvbt_reed_solomon_enc(2, 8, 0x11d, 255, 239, 8, 51, 8),
        dtv.dvbt_convolutional_interleaver(136, 12, 17),
        dtv.dvbt_inner_coder(1, 1512, dtv.MOD_QPSK, dtv.NH, dtv.C1_2),
        blocks.vector_to_stream(gr.sizeof_char, 1512),
        dtv.dvbs2_modulator_bc(dtv.FECFRAME_NORMAL, dtv.C1_2, dtv.MOD_QPSK, dtv.INTERPOLATION_ON),
        filter.fft_filter_ccc(1, firdes.root_raised_cosine(1.0, samp_rate, samp_rate / 2, 0.35, 101), 1),
        blocks.file_sink(gr.sizeof_gr_complex, dst, False),
    ]
    for a, b in zip(chain, chain[1:]):
        tb.connect(a, b)
    tb.run()


if __name__ == "__main__":
    transmit(sys.argv[1], sys.argv[2])
