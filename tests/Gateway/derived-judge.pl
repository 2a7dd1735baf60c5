#!/usr/bin/perl
# Computes with Perl the derived columns of the table that the test writes, one row a line, cells tab-separated:
# Location, Name. Writes Row, Unit, Hall, Kind and Tag for each row.
use strict;
use warnings;
use open qw(:std :encoding(UTF-8));

sub piece {
    my ($pattern, $subject, $n) = @_;
    my @pieces = split $pattern, $subject, -1;
    @pieces = ('') unless @pieces;
    return $n < @pieces ? $pieces[$n] : '';
}

my ($input, $output) = @ARGV;
open(my $in, '<', $input) or die "$input: $!";
open(my $out, '>', $output) or die "$output: $!";
while (my $line = <$in>) {
    chomp $line;
    my ($location, $name) = split /\t/, $line, -1;
    my $row = $location =~ /R[0-9]+/ ? $& : '';
    my $unit = piece(qr{/}, $location, 2);
    my $hall = piece(qr{[/ ]}, $location, 1);
    my $kind = $name;
    if ($name =~ /^PDU/) {
        $kind = 'Power';
    } elsif ($name =~ /^CRAC(\d+)/) {
        ($kind = $name) =~ s/^CRAC(\d+)/Cooler $1/g;
    }
    my $tag = ($kind =~ /\d+/ ? $& : '') . '@' . $row;
    print $out join("\t", $row, $unit, $hall, $kind, $tag), "\n";
}
close($out) or die "$output: $!";
